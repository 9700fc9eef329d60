#pragma once
// A failure that callers tell apart by what happened, not by its words: the
// user-facing sentence (unchanged, as result.h describes it) and a small kind.
// Only the kinds some caller branches on exist; every other failure is
// `failed`. A sentence alone (base::fail("…"), a base::Result's error) turns
// into an Error of kind `failed`, so code that only passes sentences on can
// feed an Outcome unchanged.
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace base {

enum class ErrorCode {
  // Nothing a caller acts on beyond showing the sentence.
  failed,
  // The disk no longer matches what the request assumed: a stale revision,
  // or a name another entry holds. The client resolves it (HTTP 409).
  conflict,
  // The input is not of the expected form at all (a text that is no
  // bookmark, a blank revision), as opposed to naming something gone.
  invalid,
  // A safety limit was reached (JSON nested deeper than allowed).
  limit,
  // A newer request took this one's place; the newer one reports for both,
  // so the caller shows nothing.
  superseded,
};

struct Error {
  // A sentence without a kind.
  Error(std::string text) : code(ErrorCode::failed), sentence(std::move(text)) {}  // NOLINT: implicit on purpose
  Error(ErrorCode kind, std::string text) : code(kind), sentence(std::move(text)) {}

  ErrorCode code;
  std::string sentence;
};

template <class T>
using Outcome = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorCode code, std::string sentence) {
  return std::unexpected<Error>(Error(code, std::move(sentence)));
}

// The outcome with its kind dropped, for callers that only pass the sentence on.
template <class T>
Result<T> sentence_only(Outcome<T> outcome) {
  if (!outcome) return fail(std::move(outcome.error().sentence));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*outcome);
  }
}

}  // namespace base
