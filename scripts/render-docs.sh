#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Renders the documentation to HTML in OUT_DIR, in the layout of the checkout: README.html,
# CHANGELOG.html, docs/*.html (with the other files of docs/, which the pages link to) and
# examples/README.html. Links between the pages point to the rendered names, so the folder works
# wherever it is installed (the Debian packages, the Windows .zip and installer).
#   scripts/render-docs.sh OUT_DIR
set -euo pipefail
if [ $# -ne 1 ]; then echo "usage: $0 OUT_DIR" >&2; exit 2; fi
out=$(mkdir -p "$1" && cd "$1" && pwd)
cd "$(dirname "$0")/.."
command -v pandoc >/dev/null || { echo "render-docs: pandoc is missing (apt-get install pandoc)" >&2; exit 1; }

pages=(README.md CHANGELOG.md docs/*.md examples/README.md)
for page in "${pages[@]}"; do
  mkdir -p "$out/$(dirname "$page")"
  # The page's title: its first heading, without Markdown marks.
  title=$(sed -n 's/^#\{1,6\} \{1,\}//p' "$page" | head -n 1 | tr -d '`*')
  lang=pt-BR
  [ "$page" = README.md ] && lang=en  # the README is in English, the user documentation in Portuguese
  pandoc --from gfm --to html5 --standalone --lua-filter scripts/render_docs.lua \
    --metadata pagetitle="${title:-$page}" --metadata lang="$lang" \
    --output "$out/${page%.md}.html" "$page"
done
for f in docs/*; do
  case "$f" in *.md) ;; *) [ -f "$f" ] && cp "$f" "$out/docs/" ;; esac
done
