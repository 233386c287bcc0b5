// SPDX-License-Identifier: MIT
#include "json_check.h"

#include "run_program.h"

namespace {

// Each check hands its input to a Python script through a scratch file and takes exit status 0 as
// success. The first argument in args picks the script's mode: canon, keys or schema.
JsonCheck run_checker(const std::vector<std::string>& args) {
  std::vector<std::string> all{JSON_LINES_SCRIPT};
  all.insert(all.end(), args.begin(), args.end());
  const RunResult r = run_program(PYTHON3_PATH, all);
  // On success the text is standard output alone, so stray messages on standard error cannot mix
  // with the canonical lines; a failure carries both.
  return JsonCheck{r.status == 0, r.status == 0 ? r.out : r.out + r.err};
}

}  // namespace

JsonCheck canonical_json(const std::string& json_lines) {
  return run_checker({"canon", write_scratch_file("lines.json", json_lines)});
}

JsonCheck json_agrees_with_text(const std::string& program, const std::string& text, const std::string& json_lines) {
  const RunResult r = run_program(PYTHON3_PATH, {JSON_AGREE_SCRIPT, program, write_scratch_file("text.txt", text),
                                                 write_scratch_file("lines.json", json_lines)});
  // Unlike run_checker, this keeps standard error even on success.
  return JsonCheck{r.status == 0, r.out + r.err};
}

JsonCheck keys_distinct_without_case(const std::string& json_lines) {
  return run_checker({"keys", write_scratch_file("lines.json", json_lines)});
}

JsonCheck schema_check(const std::string& schema, const std::string& json_lines) {
  return run_checker({"schema", schema, write_scratch_file("lines.json", json_lines)});
}
