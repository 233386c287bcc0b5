// SPDX-License-Identifier: MIT
// JSON text checked by a real parser: Python's json module (and, for the
// schemas, python3-jsonschema), run on a file of JSON Lines.
#pragma once

#include <string>

struct JsonCheck {
  bool ok = false;
  std::string text;  // the canonical lines, or what the parser said
};

// Parses every line of `json_lines` strictly (the whole text must be UTF-8)
// and gives each value back on a line of its own, keys sorted, ASCII only,
// without blanks.
JsonCheck canonical_json(const std::string& json_lines);

// Checks that the JSON Lines of `program` ("modsurvey" or "dllneeds") agree
// with its text report of the same files: each value that the text shows is
// read back from its line and compared with the JSON's (tests/json_agree.py).
JsonCheck json_agrees_with_text(const std::string& program, const std::string& text, const std::string& json_lines);

// Checks every line against the schema file `schema` (draft 2020-12).
JsonCheck schema_check(const std::string& schema, const std::string& json_lines);

// Checks that no object of any line has two keys that are equal without
// regard to case.
JsonCheck keys_distinct_without_case(const std::string& json_lines);
