#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Keeps the documentation true to the code.

  check_docs.py reference BIN    every error text of the library and every SAT.ini key of the
                                 default file (written by the library in BIN) in the reference pages,
                                 the exports in the guide and in each language's
                                 declarations, every relative link leading to a page and heading,
                                 every field of every answer layout (tools/common/sat_layouts.h) in
                                 docs/respostas.md, and one word for each term in the Portuguese text
  check_docs.py blocks BIN FILE  runs the ```sh blocks of a page, in order, in one shell, in a
                                 scratch folder (tolvex-cli and tolvex-emulator of BIN on PATH,
                                 TOLVEX_LIB the library of BIN, TOLVEX the top of the checkout)
  check_docs.py readme BIN       runs the ```sh blocks of README.md, in order, in one shell, from
                                 the top of the checkout, as a reader pastes them

BIN is the folder of a build that other programs can load (build/release/bin).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
ERRORS_PAGE = ROOT / "docs" / "erros.md"
INI_PAGE = ROOT / "docs" / "sat-ini.md"
# Keys the library reads that the default file leaves out on purpose: the fixed port, and the
# remote mode's section.
EXTRA_INI_KEYS = {"SERIAL_PORT_CONFIG": ["FixarPorta"], "HUB": ["Enable", "Url", "Token", "Timeout"]}

FORMAT_SPEC = re.compile(r"%[-+ #0-9.]*(?:hh|h|ll|l|z)?[diouxXsc]")
DEFINE_TEXT = re.compile(r'#define\s+(\w+)\s+"((?:[^"\\]|\\.)*)"')
LITERAL_TEXT = re.compile(r'"(SAT Erro\[(?:[^"\\]|\\.)*)"')


def library_error_texts():
    """Every "SAT Erro[..." format of the sources, by the name or place that defines it."""
    texts = {}
    for path in sorted((ROOT / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        source = path.read_text(encoding="utf-8")
        for name, text in DEFINE_TEXT.findall(source):
            if text.startswith("SAT Erro["):
                texts[name] = text
        without_defines = re.sub(r"//[^\n]*|/\*.*?\*/", "", DEFINE_TEXT.sub("", source), flags=re.S)
        for text in LITERAL_TEXT.findall(without_defines):
            texts[f"{path.relative_to(ROOT)}: {text}"] = text
    return texts


def error_table_rows():
    """The rows of the error tables (SAT_API_ERROR_TABLE, SAT_UTILS_ERROR_TABLE): (name, code, text)."""
    sources = "".join(path.read_text(encoding="utf-8") for path in sorted((ROOT / "src").rglob("*.h")))
    texts = dict(DEFINE_TEXT.findall(sources))
    values = {name: int(value) for name, value in re.findall(r"\b([A-Z][A-Z0-9_]+) = (-?\d+),", sources)}
    rows = []
    for table in re.findall(r"#define \w+_ERROR_TABLE\(X\)((?:[^\n]*\\\n)*[^\n]*)", sources):
        for name, code, text in re.findall(r"X\((\w+), (\w+), (\w+|\"\")", table):
            rows.append((name, values.get(code), texts.get(text, "")))
    return rows


def check_error_table(errors_page):
    """Each text of the error tables is shown in docs/erros.md with its code, its cause and what to do."""
    problems, rows = [], error_table_rows()
    if len(rows) < 20:
        problems.append(f"only {len(rows)} rows read from the error tables: the parse is broken")
    lines = [line for line in errors_page.splitlines() if line.startswith("| `")]
    for name, code, text in rows:
        if not text:
            continue
        if code is None:
            problems.append(f"error table row {name}: its code is not a known constant")
            continue
        shown = format_pattern(text)
        number = f"{code:06d}" if code < 0 else f"{code:05d}"
        explained = [line for line in lines if shown.search(line.split("|")[1]) and number in line and
                     all(cell.strip() for cell in line.strip().strip("|").split("|")[1:])]
        if not explained:
            problems.append(f"{ERRORS_PAGE.name}: no row shows {name} ({number}, \"{text}\") with its cause")
    return problems


def format_pattern(text):
    """A pattern that a shown instance of the format matches (each field: some value)."""
    text = text.rstrip()
    parts = FORMAT_SPEC.split(text)
    return re.compile(r"[^\n]+?".join(re.escape(p.replace("\\\\", "\\")) for p in parts))


def default_ini(bin_dir):
    """The SAT.ini that the library writes when there is none: [(section, key, value)]."""
    with tempfile.TemporaryDirectory(prefix="tolvex-docs-ini.") as work:
        env = dict(os.environ, TOLVEX_LOCK_DIR=work)
        subprocess.run([str(bin_dir / "tolvex-cli"), str(bin_dir / "libtolvex.so"), "VersaoDllTolvex"], cwd=work,
                       env=env, check=True, stdout=subprocess.DEVNULL)
        text = pathlib.Path(work, "SAT.ini").read_text(encoding="utf-8")
    return text


def ini_entries(text):
    """The keys of a SAT.ini text: [(section, key, value)]."""
    entries, section = [], None
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        if line.startswith("["):
            section = line.strip("[]")
            continue
        key, _, value = line.partition("=")
        entries.append((section, key.strip(), value.strip()))
    return entries


def section_chunks(page_text):
    """The page cut at its headings that name a section ("## `[LOG]`"): section -> text."""
    chunks, current = {}, None
    for line in page_text.splitlines():
        heading = re.match(r"^#+ .*`\[(\w+)\]`", line)
        if heading:
            current = heading.group(1)
            chunks[current] = ""
            continue
        if current:
            chunks[current] += line + "\n"
    return chunks


def heading_anchors(path):
    """The anchors of a page's headings, as the repository's web view makes them."""
    anchors = set()
    for line in path.read_text(encoding="utf-8").splitlines():
        heading = re.match(r"^#+ (.*)", line)
        if heading:
            anchors.add(re.sub(r"[^\w\- ]", "", heading.group(1).lower()).replace(" ", "-"))
    return anchors


def check_links():
    """Every relative link of the pages and of the README leads to a file and, with #, a heading."""
    problems = []
    pages = sorted((ROOT / "docs").glob("*.md")) + [ROOT / "README.md", ROOT / "CHANGELOG.md",
                                                     ROOT / "examples" / "README.md"]
    for page in pages:
        if not page.exists():
            continue
        text = re.sub(r"^```.*?^```", "", page.read_text(encoding="utf-8"), flags=re.S | re.M)
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, anchor = target.partition("#")
            linked = (page.parent / file_part).resolve() if file_part else page
            if not linked.exists():
                problems.append(f"{page.name}: the link {target} leads to no file")
            elif anchor and linked.suffix == ".md" and anchor not in heading_anchors(linked):
                problems.append(f"{page.name}: the link {target} leads to no heading")
    return problems


def export_names():
    """The exports as the public header declares them (the build holds it against the catalogue)."""
    header = (ROOT / "include" / "tolvex.h").read_text(encoding="utf-8")
    return re.findall(r"TOLVEX_CALL\s+(\w+)\s*\(", header)


def catalogue_rows():
    """The number of commands in the catalogue."""
    catalogue = (ROOT / "src" / "kvl_sat_utils" / "catalogue.h").read_text(encoding="utf-8")
    return len(re.findall(r"\bX\(SAT_CMD_\w+, \w+,", catalogue))


# The pages and declaration files that name every export.
EXPORT_LISTS = ["docs/guia-de-integracao.md", "examples/python/tolvex.py", "examples/pascal/Tolvex.pas",
                "examples/csharp/Tolvex.cs", "examples/java/Tolvex.java"]


def check_exports():
    problems, names = [], export_names()
    if len(names) != catalogue_rows() + 1 or "VersaoDllTolvex" not in names:
        problems.append(f"{len(names)} exports read from tolvex.h for {catalogue_rows()} commands: the parse is broken")
    for listing in EXPORT_LISTS:
        text = (ROOT / listing).read_text(encoding="utf-8")
        problems += [f"{listing}: no declaration of {n}" for n in names if not re.search(rf"\b{n}\b", text)]
    return problems


def check_reference(bin_dir):
    problems = check_links() + check_exports() + check_answers() + check_terms()
    errors_page = ERRORS_PAGE.read_text(encoding="utf-8")
    texts = library_error_texts()
    if len(texts) < 5:
        problems.append(f"only {len(texts)} error texts found in src/: the search is broken")
    for name, text in texts.items():
        if not format_pattern(text).search(errors_page):
            problems.append(f"{ERRORS_PAGE.name}: no instance of {name} = \"{text}\"")
    problems += check_error_table(errors_page)

    ini_page = INI_PAGE.read_text(encoding="utf-8")
    default_text = default_ini(bin_dir)
    if f"```text\n{default_text.rstrip()}\n```" not in ini_page:
        problems.append(f"{INI_PAGE.name}: the default file is not shown as the library writes it")
    chunks = section_chunks(ini_page)
    entries = ini_entries(default_text)
    if len(entries) < 20:
        problems.append(f"the default SAT.ini holds only {len(entries)} keys: the parse is broken")
    for section, key, value in entries + [(s, k, None) for s, keys in EXTRA_INI_KEYS.items() for k in keys]:
        chunk = chunks.get(section)
        if chunk is None:
            problems.append(f"{INI_PAGE.name}: no heading for the section [{section}]")
            continue
        rows = [r for r in chunk.splitlines() if r.startswith("|") and f"`{key}`" in r.split("|")[1]]
        if not rows:
            problems.append(f"{INI_PAGE.name}: [{section}] has no row for the key {key}")
        elif value is not None and not any((f"`{value}`" in r) if value else ("vazio" in r) for r in rows):
            problems.append(f"{INI_PAGE.name}: [{section}] {key}: the default value {value!r} is not shown")
    return problems


ANSWERS_PAGE = ROOT / "docs" / "respostas.md"
LAYOUTS_HEADER = ROOT / "tools" / "common" / "sat_layouts.h"
# The page's sections of the two error heads, by the array of the header that holds them.
HEAD_SECTIONS = {"kHead": "Cabeçalho de 5 campos", "kFiscalHead": "Cabeçalho de 6 campos (venda e cancelamento)"}


def answer_layouts():
    """The answer layouts the tools use: ({array: [field]}, [(command, array, fiscal head)])."""
    header = LAYOUTS_HEADER.read_text(encoding="utf-8")
    arrays = {name: re.findall(r'"([^"]+)"', body)
              for name, body in re.findall(r"const char\* (k\w+)\[\] = \{(.*?)\};", header, re.S)}
    # Each command's layout is named in its row of the command table (Head: kHead, ...).
    catalogue = (ROOT / "src" / "kvl_sat_utils" / "catalogue.h").read_text(encoding="utf-8")
    rows = re.findall(r'\bX\(SAT_CMD_\w+, (\w+), "\d+", \d+, (\w+),', catalogue)
    return arrays, [(command, "k" + layout, layout == "Fiscal") for command, layout in rows]


def heading_chunks(page_text):
    """The page cut at its headings: heading text -> the text up to the next heading."""
    chunks, current = {}, None
    for line in page_text.splitlines():
        heading = re.match(r"^#+ (.*)", line)
        if heading:
            current = heading.group(1).strip()
            chunks[current] = ""
        elif current:
            chunks[current] += line + "\n"
    return chunks


def field_rows(chunk):
    """The rows "| position | cut -f | `name` | meaning | example |" of a section: [(cells)]."""
    rows = []
    for line in re.sub(r"^```.*?^```", "", chunk, flags=re.S | re.M).splitlines():
        if not line.startswith("|"):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
        if len(cells) >= 2 and cells[0].isdigit():
            rows.append(cells)
    return rows


def check_answers():
    """Every field of every answer layout in docs/respostas.md, at its position, and nothing else;
    every example answer of a command's section with the field count of its return code."""
    problems = []
    arrays, layouts = answer_layouts()
    if len(layouts) != catalogue_rows() or not layouts or len(arrays) < 7:
        return [f"{LAYOUTS_HEADER.name}: {len(layouts)} layouts, {len(arrays)} field lists read: the parse is broken"]
    chunks = heading_chunks(ANSWERS_PAGE.read_text(encoding="utf-8"))
    expected = {HEAD_SECTIONS[a]: (a, arrays[a]) for a in HEAD_SECTIONS}
    expected.update({command: (array, arrays[array]) for command, array, _ in layouts})
    for section, (array, fields) in expected.items():
        chunk = chunks.get(section)
        if chunk is None:
            problems.append(f"{ANSWERS_PAGE.name}: no section \"{section}\" for the fields of {array}")
            continue
        rows = field_rows(chunk)
        shown = [(int(r[0]), r[2].strip("`") if len(r) > 2 else "") for r in rows]
        wanted = list(enumerate(fields))
        if shown != wanted:
            first = next(i for i in range(max(len(shown), len(wanted))) if shown[i:i + 1] != wanted[i:i + 1])
            problems.append(f"{ANSWERS_PAGE.name}: {section}: row {first} is {shown[first:first + 1] or 'missing'}, "
                            f"the layout {array} has {wanted[first:first + 1] or 'no such field'} there")
        for r in rows:
            if len(r) != 5 or not all(r) or r[1] != str(int(r[0]) + 1):
                problems.append(f"{ANSWERS_PAGE.name}: {section}: the row {r} lacks its cut -f, meaning or example")
    # The examples: "SESSION|CODE|..." lines, each with the fields its return code calls for.
    by_row = {i: (arrays[array], fiscal) for i, (_, array, fiscal) in enumerate(layouts)}
    for section, chunk in chunks.items():
        for block in re.findall(r"^```text\n(.*?)^```", chunk, re.S | re.M):
            for line in block.splitlines():
                m = re.match(r"^(\d{6})\|(\d{5})\|", line)
                if not m:
                    continue
                code = int(m.group(2))
                fields, fiscal = by_row.get(code // 1000 - 4, (None, False))
                if fields is None:
                    problems.append(f"{ANSWERS_PAGE.name}: {section}: the example {line[:40]} has no command's code")
                    continue
                count = len(fields) if code % 1000 == 0 else (6 if fiscal else 5)
                if len(line.split("|")) != count:
                    problems.append(f"{ANSWERS_PAGE.name}: {section}: the example {line[:40]}... has "
                                    f"{len(line.split('|'))} fields, its layout {count}")
    return problems


# One word for each term in the Portuguese text of the pages: what is refused, and the word to use.
TERMS = [
    (re.compile(r"\blayouts?\b", re.I), "leiaute"),
    (re.compile(r"\bPDVs?\b"), "programa de caixa (ou caixa, a máquina)"),
    (re.compile(r"\bligaç(?:ão|ões)\b", re.I), "link, links"),
    (re.compile(r"\blig(?:ar|ad[oa]s?) na compilação\b", re.I), "linkar na compilação"),
]


def portuguese_lines(page):
    """The lines of a page's Portuguese prose, without code: (number, text). Of the README, only its
    Portuguese parts: the list of the Portuguese pages and the section of the shared SAT."""
    lines = page.read_text(encoding="utf-8").splitlines()
    keep = [True] * len(lines)
    if page.name == "README.md":
        keep, inside = [], None
        for i, line in enumerate(lines):
            if line.startswith("## "):
                inside = "section" if line.startswith("## SAT compartilhado") else None
            elif line.startswith("**Documentação em português**"):
                inside = "list"
            elif inside == "list" and not line.strip() and lines[i - 1].startswith(("- ", "  ")):
                inside = None
            keep.append(inside is not None)
    fenced, prose = False, []
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced or not keep[i] or line.startswith("    ") or line.startswith("\t"):
            continue
        prose.append((i + 1, re.sub(r"`[^`]*`|\]\([^)]*\)", " ", line)))
    return prose


def check_terms():
    problems = []
    pages = sorted((ROOT / "docs").glob("*.md")) + [ROOT / "examples" / "README.md", ROOT / "README.md",
                                                    ROOT / "CHANGELOG.md", ROOT / "docs" / "respostas-exemplo.txt"]
    for page in pages:
        for number, text in portuguese_lines(page):
            for refused, word in TERMS:
                for m in refused.finditer(text):
                    problems.append(f"{page.relative_to(ROOT)}:{number}: \"{m.group(0)}\": write {word}")
    return problems


def shell_blocks(path):
    """The ```sh blocks of a page, in order."""
    return re.findall(r"^```sh\n(.*?)^```", path.read_text(encoding="utf-8"), re.S | re.M)


# Run before the blocks: stop, by their process ids, what the blocks left running in the background.
PROLOGUE = """set -euo pipefail
trap 'for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
"""


def run_blocks(path, cwd, env):
    blocks = shell_blocks(path)
    if not blocks:
        print(f"{path.name}: no ```sh block")
        return ["no block to run"]
    script = PROLOGUE + "".join(f"echo '### {path.name}, block {i + 1}'\n{b}" for i, b in enumerate(blocks))
    print(f"{path.name}: running {len(blocks)} blocks in {cwd}", flush=True)
    result = subprocess.run(["bash", "-c", script], cwd=cwd, env=env, stdin=subprocess.DEVNULL)
    return [] if result.returncode == 0 else [f"{path.name}: the blocks exited with {result.returncode}"]


def check_blocks(bin_dir, page):
    work = pathlib.Path(tempfile.mkdtemp(prefix="tolvex-docs."))
    env = dict(os.environ)
    env.update(PATH=f"{bin_dir}:{env.get('PATH', '')}", TOLVEX_LIB=str(bin_dir / "libtolvex.so"),
               TOLVEX_LOCK_DIR=str(work / "lock"), TOLVEX=str(ROOT))
    (work / "lock").mkdir()
    problems = run_blocks(page, work, env)
    if not problems:
        shutil.rmtree(work, ignore_errors=True)
    return problems


def check_readme():
    lock = pathlib.Path(tempfile.mkdtemp(prefix="tolvex-readme-lock."))
    env = dict(os.environ, TOLVEX_LOCK_DIR=str(lock))
    problems = run_blocks(ROOT / "README.md", ROOT, env)
    shutil.rmtree(lock, ignore_errors=True)
    return problems


def main(argv):
    if len(argv) < 2 or argv[0] not in ("reference", "blocks", "readme"):
        print(__doc__, file=sys.stderr)
        return 2
    bin_dir = pathlib.Path(argv[1]).resolve()
    if argv[0] != "readme" and not (bin_dir / "tolvex-cli").exists():
        # ctest reads 77 as a skip: the native build alone passes its suite.
        print(f"check_docs {argv[0]}: skipped: needs the release build in {bin_dir} "
              "(cmake --preset release && cmake --build --preset release)")
        return 77
    win = pathlib.Path(os.environ.get("TOLVEX_WIN", ROOT / "build" / "win32" / "bin"))
    needs_win = [page for page in argv[2:] if "$TOLVEX_WIN" in pathlib.Path(page).read_text(encoding="utf-8")]
    if argv[0] == "blocks" and needs_win and not (win / "TOLVEX.dll").exists():
        print(f"check_docs blocks: skipped: {', '.join(needs_win)} runs the win32 build, not in {win} "
              "(cmake --preset win32 && cmake --build --preset win32)")
        return 77
    if argv[0] == "reference":
        problems = check_reference(bin_dir)
    elif argv[0] == "blocks":
        problems = [p for page in argv[2:] for p in check_blocks(bin_dir, pathlib.Path(page))]
    else:
        problems = check_readme()
    for p in problems:
        print(p)
    print(f"check_docs {argv[0]}: " + ("ok" if not problems else f"{len(problems)} problem(s)"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
