#!/usr/bin/env python3
"""Checks that what README.md and docs/*.md name is there, and that every
switch the code reads has its row in docs/switches.md.

  check_docs.py ROOT

ROOT is the repository (or a fixture shaped like one). Fails, naming each
finding, when
- the code reads a QK_ or QK1_ switch that has no row in the table of
  docs/switches.md: a string literal "QK_..." in src/, a getenv("QK_...") in
  tests/, a QK_ name in a script (tools/*.py, tools/*.sh, tests/**/*.sh, the
  top folder's *.sh);
- a row of that table names a switch the code does not read;
- a page names a QK_ or QK1_ name found nowhere in the code (src, tests,
  tools, cmake, the CMakeLists and the top folder's scripts);
- a page names a script (*.py, *.sh) that does not exist, or gives a script
  an option (--name) that its text does not hold (build-and-run.sh's and
  qk1's options: the program's command line, src/host/startup/command_line.cpp);
- a page links to a file of the repository (a picture, another page) that does
  not exist;
- a page names a program in a build folder (build/test/bench/qk_bench) that
  the CMakeLists.txt of its source folder does not make, or builds a target
  (--target NAME) that no CMakeLists.txt declares;
- the program's English texts (src/tr/tables/en.inc) send players to a
  section of the README ("README: Online play") that it does not have.
"""
import os
import re
import sys

NAME = re.compile(r"\bQK1?_[A-Z0-9_]*[A-Z0-9]\b")
LITERAL = re.compile(r'"(QK1?_[A-Z0-9_]*[A-Z0-9])"')
GETENV = re.compile(r'getenv\(\s*"(QK1?_[A-Z0-9_]*[A-Z0-9])"')
ROW = re.compile(r"^\|\s*`(QK1?_[A-Z0-9_]+)`\s*\|", re.M)
SCRIPT = re.compile(r"(?<![\w/.-])((?:\./)?[\w.-]+(?:/[\w.-]+)*\.(?:py|sh))\b((?:[ \t]+(?:\[?--[\w-]+\]?|[A-Z_]+|\[[^\]\n]*\]))*)")
PROGRAM = re.compile(r"(?<![\w/.-])qk1((?:[ \t]+\[?--[\w-]+\]?)+)")
# A program in a build folder: build/<kind>/<source folder>/<target>.
BUILT = re.compile(r"\bbuild/(?:release|test|debug|sanitize|thread)/((?:[\w-]+/)*[\w-]+)/([\w-]+)(?![\w./-])")
TARGET = re.compile(r"--target[ \t]+([\w-]+)")
LINK = re.compile(r"\]\(([^)\s#]+)(?:#[^)]*)?\)")
# This check's own fixture, whose made-up switches are not the repository's.
FIXTURE = "tests/docs/fixture"
SKIP_DIRS = {".git", "build", "third_party", "Testing", "node_modules"}


def files_under(root, folder, endings):
    base = os.path.join(root, folder)
    for here, dirs, names in os.walk(base):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and
                         os.path.relpath(os.path.join(here, d), root).replace(os.sep, "/") != FIXTURE)
        for name in sorted(names):
            if name.endswith(endings):
                yield os.path.join(here, name)


def text_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def read_switches(root):
    """Every switch the code reads: name -> the first file that reads it."""
    found = {}

    def add(names, path):
        for n in names:
            found.setdefault(n, os.path.relpath(path, root))

    for path in files_under(root, "src", (".h", ".hpp", ".cpp", ".c", ".inc")):
        add(LITERAL.findall(text_of(path)), path)
    for path in files_under(root, "tests", (".h", ".cpp")):
        add(GETENV.findall(text_of(path)), path)
    scripts = list(files_under(root, "tools", (".py", ".sh"))) + list(files_under(root, "tests", (".sh",)))
    scripts += [os.path.join(root, n) for n in sorted(os.listdir(root)) if n.endswith(".sh")]
    for path in scripts:
        add(NAME.findall(text_of(path)), path)
    return found


def code_names(root):
    """Every QK_ name anywhere in the code, CMake's variables among them."""
    names = set()
    folders = [("src", None), ("tests", None), ("tools", None), ("cmake", None)]
    for folder, _ in folders:
        for path in files_under(root, folder, (".h", ".hpp", ".cpp", ".c", ".inc", ".py", ".sh", ".cmake", ".txt")):
            if os.path.basename(path) == "check_docs.py":
                continue
            names.update(NAME.findall(text_of(path)))
    for n in sorted(os.listdir(root)):
        if n.endswith(".sh") or n == "CMakeLists.txt":
            names.update(NAME.findall(text_of(os.path.join(root, n))))
    return names


def find_script(root, page_dir, name):
    """The script's path, or None: relative to the repository, to the page, or
    by its bare name anywhere in tools/ and tests/."""
    bare = name[2:] if name.startswith("./") else name
    for base in (root, page_dir):
        p = os.path.normpath(os.path.join(base, bare))
        if os.path.isfile(p):
            return p
    if "/" not in bare:
        for folder in ("tools", "tests"):
            for path in files_under(root, folder, (bare,)):
                if os.path.basename(path) == bare:
                    return path
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: check_docs.py ROOT")
    root = os.path.abspath(sys.argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(files_under(root, "docs", (".md",)))
    pages = [p for p in pages if os.path.isfile(p)]
    table_page = os.path.join(root, "docs", "switches.md")
    problems = []

    rows = set(ROW.findall(text_of(table_page))) if os.path.isfile(table_page) else set()
    read = read_switches(root)
    for name, path in sorted(read.items()):
        if name not in rows:
            problems.append("%s is read by %s but has no row in docs/switches.md" % (name, path))
    for name in sorted(rows - set(read)):
        problems.append("docs/switches.md has a row for %s, which the code does not read" % name)

    known = code_names(root) | set(read)
    targets = set()
    for lists in list(files_under(root, "src", ("CMakeLists.txt",))) + list(files_under(root, "tests", ("CMakeLists.txt",))) \
            + list(files_under(root, "bench", ("CMakeLists.txt",))) + [os.path.join(root, "CMakeLists.txt")]:
        if os.path.isfile(lists):
            targets.update(re.findall(r"add_(?:executable|library|custom_target)\(\s*([\w.-]+)", text_of(lists)))
    command_line = os.path.join(root, "src", "host", "startup", "command_line.cpp")
    program_options = text_of(command_line) if os.path.isfile(command_line) else ""
    checked_scripts = 0
    for page in pages:
        rel = os.path.relpath(page, root)
        text = text_of(page)
        for name in sorted(set(NAME.findall(text)) - known):
            problems.append("%s names %s, found nowhere in the code" % (rel, name))
        for match in SCRIPT.finditer(text):
            name, after = match.group(1), match.group(2)
            path = find_script(root, os.path.dirname(page), name)
            if path is None:
                problems.append("%s names the script %s, which does not exist" % (rel, name))
                continue
            checked_scripts += 1
            body = text_of(path)
            if os.path.basename(path) == "build-and-run.sh":  # its arguments are the program's
                body += program_options
            for option in re.findall(r"--[\w-]+", after):
                if option not in body:
                    problems.append("%s gives %s the option %s, which it does not take" % (rel, name, option))
        for match in PROGRAM.finditer(text):
            for option in re.findall(r"--[\w-]+", match.group(1)):
                if '"%s' % option not in program_options:
                    problems.append("%s gives qk1 the option %s, which it does not take" % (rel, option))
        for folder, name in BUILT.findall(text):
            lists = os.path.join(root, folder, "CMakeLists.txt")
            if not (os.path.isfile(lists) and re.search(r"add_executable\(\s*%s\b" % re.escape(name), text_of(lists))):
                problems.append("%s names the built program %s/%s, which %s/CMakeLists.txt does not make"
                                % (rel, folder, name, folder))
        for name in TARGET.findall(text):
            if name not in targets:
                problems.append("%s builds the target %s, which no CMakeLists.txt declares" % (rel, name))
        for target in LINK.findall(text):
            if "://" in target or target.startswith("mailto:"):
                continue
            p = os.path.normpath(os.path.join(os.path.dirname(page), target))
            if not os.path.exists(p):
                problems.append("%s links to %s, which does not exist" % (rel, target))

    # The program's own texts send players to a section of the README.
    readme = os.path.join(root, "README.md")
    headings = set(re.findall(r"^#+\s+(.+?)\s*$", text_of(readme), re.M)) if os.path.isfile(readme) else set()
    texts = os.path.join(root, "src", "tr", "tables", "en.inc")
    if os.path.isfile(texts):
        for section in sorted(set(re.findall(r"README: ([^)\"]+)\)", text_of(texts)))):
            if section not in headings:
                problems.append("src/tr/tables/en.inc sends players to the README's %s, which has no such section"
                                % section)

    for p in problems:
        print("check_docs: " + p)
    print("check_docs: %d pages, %d switches read, %d rows, %d script mentions; %d problems"
          % (len(pages), len(read), len(rows), checked_scripts, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
