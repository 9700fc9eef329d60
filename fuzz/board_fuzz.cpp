// Board validation: any text is accepted as a document within the limits or
// refused with one sentence; an accepted board validates again once printed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "fuzz_check.h"
#include "store/board_validation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto board = store::board::validate_board_json(input);
  if (!board) {
    FUZZ_CHECK(!board.error().empty());
    return 0;
  }
  auto again = store::board::validate_board_json(board->dump());
  FUZZ_CHECK(again.has_value());
  return 0;
}
