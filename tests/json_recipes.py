#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Tries the jq recipes of the README on the samples: each line "    $ COMMAND"
# of its section "### Recipes" is run in samples/ with the built programs
# first on the PATH, and what it prints must be the indented lines that
# follow it. The recipes of the manual pages must be among them.
#
#   json_recipes.py README BUILD_DIR SAMPLES_DIR MANPAGE...
import os
import re
import shutil
import subprocess
import sys


def readme_recipes(path):
    text = open(path, encoding="utf-8").read()
    section = text.split("\n### Recipes\n", 1)[1].split("\n## ", 1)[0]
    recipes = []
    lines = section.split("\n")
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


def main():
    readme, build, samples, manpages = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    recipes = readme_recipes(readme)
    failures = 0
    environment = dict(os.environ, PATH=build + os.pathsep + os.environ.get("PATH", ""), LC_ALL="C")
    for command, expected in recipes:
        if "sqlite3" in command and shutil.which("sqlite3") is None:
            print("skipped (no sqlite3): " + command)
            continue
        run = subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=samples, env=environment,
                             capture_output=True, text=True)
        # A recipe's pipeline may end with the status of a file that failed.
        if run.stdout != expected or (run.returncode != 0 and "missing" not in command):
            failures += 1
            print("recipe: %s\nstatus %d, printed:\n%s%s\nexpected:\n%s" % (command, run.returncode, run.stdout,
                                                                          run.stderr, expected))
    commands = {command for command, _ in recipes}
    for page in manpages:
        for command in manpage_recipes(page):
            if command not in commands:
                failures += 1
                print("%s: a recipe that the README does not try: %s" % (os.path.basename(page), command))
    print("%d recipes tried, %d failed" % (len(recipes), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
