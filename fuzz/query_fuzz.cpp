// The query language: any line is a list of clauses or one sentence, and
// every clause can be matched against a note made from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "workspace/query_language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto clauses = workspace::parse_query(input);
  if (!clauses) {
    FUZZ_CHECK(!clauses.error().empty());
    return 0;
  }
  FUZZ_CHECK(!clauses->empty());
  workspace::QueryNote note{"01FUZZ", std::string(input.substr(0, 40)), "wiki/" + std::string(input.substr(0, 20)) + ".md",
                            "---\nid: 01FUZZ\ntags: [a, b]\n---\n" + std::string(input)};
  auto values = workspace::note_field_values(note);
  for (const auto& clause : *clauses) (void)workspace::clause_matches(clause, values);
  (void)workspace::file_stem_of(input);
  return 0;
}
