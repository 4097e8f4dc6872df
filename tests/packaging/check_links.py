#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Walks every link of the HTML pages under each folder given (an installed documentation folder,
# an unpacked .zip) and fails on a dead one: a relative link whose file is missing, or whose
# #fragment names no element of its page. Links with a scheme (https:, mailto:) are not followed.
#   check_links.py FOLDER...
import html.parser
import os
import sys
import urllib.parse


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links, self.ids = [], set()

    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if name in ("id", "name") and value:
                self.ids.add(value)
            if name in ("href", "src") and value is not None:
                self.links.append(value)


def parse(path, cache):
    if path not in cache:
        page = Page()
        with open(path, encoding="utf-8") as f:
            page.feed(f.read())
        cache[path] = page
    return cache[path]


def dead_links(root):
    cache, dead, count = {}, [], 0
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(".html"):
                continue
            path = os.path.join(folder, name)
            for link in parse(path, cache).links:
                count += 1
                parts = urllib.parse.urlsplit(link)
                if parts.scheme or parts.netloc:
                    continue
                target = path
                if parts.path:
                    target = os.path.normpath(os.path.join(folder, urllib.parse.unquote(parts.path)))
                    if os.path.isdir(target) or not os.path.exists(target):
                        dead.append(f"{os.path.relpath(path, root)}: {link}: no file")
                        continue
                fragment = urllib.parse.unquote(parts.fragment)
                if fragment and target.endswith(".html") and fragment not in parse(target, cache).ids:
                    dead.append(f"{os.path.relpath(path, root)}: {link}: no #{fragment} in its page")
    return dead, count, len(cache)


def main(folders):
    failed = False
    for root in folders:
        dead, count, pages = dead_links(root)
        if pages == 0:
            print(f"{root}: no HTML page")
            failed = True
        for line in dead:
            print(f"{root}/{line}")
        failed = failed or bool(dead)
        print(f"{root}: {pages} pages, {count} links, {len(dead)} dead")
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: check_links.py FOLDER...")
    sys.exit(main(sys.argv[1:]))
