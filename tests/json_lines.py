#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Reads JSON Lines as the tests see them: the whole file must be UTF-8 and
# every line one JSON value, parsed strictly (no NaN or Infinity, no
# duplicate keys, none even without regard to case, nothing after the value).
#
#   json_lines.py canon FILE          each value again, keys sorted, ASCII only
#   json_lines.py schema SCHEMA FILE  each value checked against the schema
#                                     (JSON Schema draft 2020-12)
#   json_lines.py keys FILE           no object has two keys that are equal
#                                     without regard to case (some readers,
#                                     such as PowerShell's, refuse them)
import json
import sys


def reject_constant(name):
    raise ValueError("not JSON: " + name)


def unique_keys(pairs):
    # Keys that differ only in case collide too, for the readers that take
    # them without regard to case.
    seen = {}
    folded = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError("duplicate key: " + key)
        if key.casefold() in folded:
            raise ValueError("keys equal without regard to case: %s, %s" % (folded[key.casefold()], key))
        seen[key] = value
        folded[key.casefold()] = key
    return seen


def load_lines(path):
    data = open(path, "rb").read()
    text = data.decode("utf-8")  # strict: invalid UTF-8 fails
    if text and not text.endswith("\n"):
        raise ValueError("the last line has no newline")
    values = []
    for number, line in enumerate(text.split("\n")[:-1] if text else [], 1):
        try:
            values.append(json.loads(line, parse_constant=reject_constant, object_pairs_hook=unique_keys))
        except ValueError as error:
            raise ValueError("line %d: %s" % (number, error))
    return values


def keys_equal_without_case(value, path="$"):
    """The first object in `value` with two keys equal without regard to case."""
    if isinstance(value, dict):
        seen = {}
        for key in value:
            if key.lower() in seen:
                return "%s: %s and %s" % (path, seen[key.lower()], key)
            seen[key.lower()] = key
        children = ((path + "." + key, child) for key, child in value.items())
    elif isinstance(value, list):
        children = ((path + "[%d]" % i, child) for i, child in enumerate(value))
    else:
        return None
    for where, child in children:
        found = keys_equal_without_case(child, where)
        if found:
            return found
    return None


def main():
    try:
        if sys.argv[1] == "canon":
            for value in load_lines(sys.argv[2]):
                print(json.dumps(value, sort_keys=True, ensure_ascii=True, separators=(",", ":")))
        elif sys.argv[1] == "keys":
            for number, value in enumerate(load_lines(sys.argv[2]), 1):
                found = keys_equal_without_case(value)
                if found:
                    print("line %d: keys equal without regard to case at %s" % (number, found))
                    return 1
        elif sys.argv[1] == "schema":
            import jsonschema
            schema = json.load(open(sys.argv[2]))
            jsonschema.Draft202012Validator.check_schema(schema)
            validator = jsonschema.Draft202012Validator(schema, format_checker=jsonschema.FormatChecker())
            for number, value in enumerate(load_lines(sys.argv[3]), 1):
                errors = sorted(validator.iter_errors(value), key=lambda e: list(e.absolute_path))
                for error in errors[:5]:
                    print("line %d: %s at %s" % (number, error.message[:300], list(error.absolute_path)))
                if errors:
                    return 1
        else:
            raise ValueError("unknown mode " + sys.argv[1])
    except ValueError as error:
        print(error)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
