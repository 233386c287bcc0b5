#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Tries the recipes of the documentation: each line "    $ COMMAND" of the
# markdown files given is run with the built programs first on the PATH,
# twice:
#   - in the samples folder, where it must print exactly the indented lines
#     that follow it;
#   - in a mixed folder (the samples, an image cut short, a file that is no
#     image), as a user's folder of real files is: jq must not fail there (no
#     "Cannot iterate over null"), the pipeline must end with status 0, and
#     every line shown must be among what it prints.
# The recipes with --json of the manual pages must be among them.
#
#   json_recipes.py BUILD_DIR SAMPLES_DIR FILE.md... MANPAGE.1...
import os
import shutil
import subprocess
import sys
import tempfile


def markdown_recipes(path):
    recipes = []
    lines = open(path, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        if line.startswith("    $ "):
            output = []
            for following in lines[i + 1:]:
                if not following.startswith("    ") or following.startswith("    $ "):
                    break
                output.append(following[4:])
            recipes.append((line[6:], "".join(o + "\n" for o in output)))
    return recipes


def manpage_recipes(path):
    """The commands with --json of the examples, with the escapes undone."""
    found = []
    for line in open(path, encoding="utf-8"):
        if line.startswith("$ ") and "\\-\\-json" in line:
            command = line[2:].rstrip("\n")
            for escape, plain in (("\\(aq", "'"), ("\\(dq", '"'), ("\\-", "-"), ("\\e", "\\")):
                command = command.replace(escape, plain)
            found.append(command)
    return found


def mixed_folder(samples, into):
    """The samples beside what a real folder holds: a damaged image (the
    sample cut after its section table, so every directory lies past the
    end) and a file with a .dll name that is no image."""
    for name in sorted(os.listdir(samples)):
        if name.endswith(".dll"):
            shutil.copy(os.path.join(samples, name), into)
    with open(os.path.join(samples, "sample.dll"), "rb") as f:
        head = f.read(1024)
    with open(os.path.join(into, "damaged.dll"), "wb") as f:
        f.write(head)
    with open(os.path.join(into, "notes.dll"), "w") as f:
        f.write("not an image, just a few words\n")


def run(command, folder, environment, pipefail):
    options = ["-o", "pipefail"] if pipefail else []
    return subprocess.run(["bash"] + options + ["-c", command], cwd=folder, env=environment,
                          capture_output=True, text=True)


def main():
    build, samples, documents = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3:]
    recipes = []
    for document in documents:
        if document.endswith(".md"):
            for recipe in markdown_recipes(document):
                if recipe not in recipes:
                    recipes.append(recipe)
    environment = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    failures = 0

    def fail(command, where, result, expected):
        nonlocal failures
        failures += 1
        print("recipe (%s): %s\nstatus %d, printed:\n%s%s\nexpected:\n%s" % (where, command, result.returncode,
                                                                            result.stdout, result.stderr, expected))

    with tempfile.TemporaryDirectory() as mixed:
        mixed_folder(samples, mixed)
        for command, expected in recipes:
            if "sqlite3" in command and shutil.which("sqlite3") is None:
                print("skipped (no sqlite3): " + command)
                continue
            result = run(command, samples, environment, pipefail=True)
            # A recipe's pipeline may end with the status of a file that failed.
            if result.stdout != expected or (result.returncode != 0 and "missing" not in command):
                fail(command, "samples", result, expected)
            # In the mixed folder the programs report failed files, so their
            # status is not the pipeline's; jq's errors are.
            result = run(command, mixed, environment, pipefail=False)
            printed = set(result.stdout.splitlines())
            if (result.returncode != 0 or "jq: error" in result.stderr
                    or not set(expected.splitlines()) <= printed):
                fail(command, "mixed folder", result, "at least:\n" + expected)

    commands = {command for command, _ in recipes}
    for page in documents:
        if page.endswith(".1"):
            for command in manpage_recipes(page):
                if command not in commands:
                    failures += 1
                    print("%s: a recipe that the documentation does not try: %s" % (os.path.basename(page), command))
    print("%d recipes tried, %d failed" % (len(recipes), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
