/*
 * Pins down how command arguments are decoded from JSON and the exact failure sentences a caller
 * sees. JSON text is turned into `Args`, then `read_arg` is asked for one key as one C++ type and
 * gives back either the value or an error. The error has a fixed front part naming the key and
 * command, followed by a cause that depends on what was found. Whole sentences are compared, so a
 * change of wording or punctuation fails here. Payloads without keys, bytes payloads and text
 * limited to a list of names are covered as well.
 */
#include "commands/args.h"
#include "base/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using commands::Args;
using commands::Json;
using commands::read_arg;

// Takes a whole JSON document, so the top level may also be an array or null, not just an object.
Args args_of(std::string_view text) { return Args(Json::parse(text)); }

// The sentence a read of `key` as T from `text` fails with ("" on success).
template <class T>
std::string failure(std::string_view text, std::string_view key = "id") {
  // The command name is fixed to `corpus_read`, which is why the expected sentences can share one
  // prefix. Returning "" on success makes an unexpected success show up as a mismatch with the
  // non-empty sentence.
  auto read = read_arg<T>(args_of(text), "corpus_read", key);
  return read ? "" : read.error();
}

TEST(CommandArgs, MissingRequiredKeyNamesCommandAndKeyTwice) {
  // Another key is present here and the object is empty in the second check; both give the same
  // missing-key sentence.
  EXPECT_EQ(failure<std::string>(R"({"other":"x"})"),
            "invalid args `id` for command `corpus_read`: command corpus_read missing required key id");
  EXPECT_EQ(failure<bool>("{}", "requireEmpty"),
            "invalid args `requireEmpty` for command `corpus_read`: command corpus_read missing required key "
            "requireEmpty");
}

TEST(CommandArgs, WrongTypeCauseIsTheJsonReadersSentence) {
  const std::string prefix = "invalid args `id` for command `corpus_read`: ";
  // The message is already computed when a row is built, because the type being read is a template
  // argument and cannot be stored as data.
  struct Case {
    std::string got;
    std::string cause;
  };
  // A wrong JSON kind gives "invalid type", an integer out of range gives "invalid value". The
  // numbers sit just past the limits: u32 ends at 4294967295, u8 at 255, i32 begins at
  // -2147483648, and 18446744073709551615 fits 64 unsigned bits but not i64. In a list the bad
  // element is described, so `["a",1]` complains about integer `1` and a string. An optional
  // accepts absence, not a wrong type, so 3 still fails.
  std::vector<Case> cases = {
      {failure<std::string>(R"({"id":null})"), "invalid type: null, expected a string"},
      {failure<std::string>(R"({"id":5})"), "invalid type: integer `5`, expected a string"},
      {failure<std::string>(R"({"id":-5})"), "invalid type: integer `-5`, expected a string"},
      {failure<std::string>(R"({"id":true})"), "invalid type: boolean `true`, expected a string"},
      {failure<std::string>(R"({"id":[]})"), "invalid type: sequence, expected a string"},
      {failure<std::string>(R"({"id":{}})"), "invalid type: map, expected a string"},
      {failure<bool>(R"({"id":"yes"})"), R"(invalid type: string "yes", expected a boolean)"},
      {failure<std::uint32_t>(R"({"id":-1})"), "invalid value: integer `-1`, expected u32"},
      {failure<std::uint32_t>(R"({"id":4294967296})"), "invalid value: integer `4294967296`, expected u32"},
      {failure<std::uint32_t>(R"({"id":1.5})"), "invalid type: floating point `1.5`, expected u32"},
      {failure<std::uint32_t>(R"({"id":"7"})"), R"(invalid type: string "7", expected u32)"},
      {failure<std::uint8_t>(R"({"id":256})"), "invalid value: integer `256`, expected u8"},
      {failure<std::int32_t>(R"({"id":-2147483649})"), "invalid value: integer `-2147483649`, expected i32"},
      {failure<std::int64_t>(R"({"id":18446744073709551615})"),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {failure<double>(R"({"id":"1"})"), R"(invalid type: string "1", expected f64)"},
      {failure<std::vector<std::string>>(R"({"id":"a"})"), R"(invalid type: string "a", expected a sequence)"},
      {failure<std::vector<std::string>>(R"({"id":["a",1]})"), "invalid type: integer `1`, expected a string"},
      {failure<commands::JsonObject>(R"({"id":[1]})"), "invalid type: sequence, expected a map"},
      {failure<std::optional<std::string>>(R"({"id":3})"), "invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, prefix + c.cause);
}

TEST(CommandArgs, ValuesOfTheirOwnTypeAreRead) {
  // Values that could be mistaken for absent or out of range: an empty string, false, the largest
  // u32, a negative integer and null.
  auto args = args_of(R"({"s":"","b":false,"n":4294967295,"i":-3,"f":2,"list":["a","b"],"obj":{"k":1},"any":null})");
  EXPECT_EQ(read_arg<std::string>(args, "c", "s"), "");
  EXPECT_EQ(read_arg<bool>(args, "c", "b"), false);
  EXPECT_EQ(read_arg<std::uint32_t>(args, "c", "n"), 4294967295u);
  EXPECT_EQ(read_arg<std::int64_t>(args, "c", "i"), -3);
  // The JSON holds the integer 2, not 2.0: an integer is accepted for a floating point parameter,
  // while the table above shows 1.5 refused for u32.
  EXPECT_EQ(read_arg<double>(args, "c", "f"), 2.0);
  EXPECT_EQ(read_arg<std::vector<std::string>>(args, "c", "list"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(read_arg<commands::JsonObject>(args, "c", "obj")->value, Json::parse(R"({"k":1})"));
  // A required "any value" parameter takes null as a value; only a missing key fails.
  EXPECT_EQ(read_arg<Json>(args, "c", "any"), Json(nullptr));
  // The same type as the read before it, so the difference between null and a missing key is the
  // only thing that decides.
  EXPECT_FALSE(read_arg<Json>(args, "c", "absent"));
}

// Arguments built in code hold numbers as signed integers; a non-negative one
// reads as an unsigned count, a negative one or one too large does not.
TEST(CommandArgs, SignedIntegersBuiltInCodeReadAsUnsignedWhenTheyFit) {
  // Built by assignment instead of parsed, because parsing would not give these numbers the signed
  // storage that is wanted here.
  Json built = Json::object();
  built["n"] = std::int64_t{3};
  built["neg"] = std::int64_t{-1};
  built["big"] = std::int64_t{70000};
  commands::Args args(built);
  EXPECT_EQ(read_arg<std::uint32_t>(args, "c", "n"), 3u);
  EXPECT_FALSE(read_arg<std::uint32_t>(args, "c", "neg"));
  // 70000 is positive but above 65535, the largest 16-bit unsigned value, so the range check
  // matters and not just the sign.
  EXPECT_FALSE(read_arg<std::uint16_t>(args, "c", "big"));
}

TEST(CommandArgs, OptionalIsAbsentWhenMissingOrNullAndExtraKeysAreIgnored) {
  // `unused` is never asked for, and its presence does not disturb the reads of the other keys.
  auto args = args_of(R"({"path":null,"unused":[1,2,3],"given":""})");
  // There are two layers: `value()` takes the optional out of a successful read, and `nullopt` is
  // then the absent argument. A failed read would not pass as absence.
  EXPECT_EQ(read_arg<std::optional<std::string>>(args, "c", "path").value(), std::nullopt);
  EXPECT_EQ(read_arg<std::optional<std::string>>(args, "c", "missing").value(), std::nullopt);
  // An empty string that was sent is a present value, distinct from null and from a missing key.
  EXPECT_EQ(read_arg<std::optional<std::string>>(args, "c", "given").value(), std::optional<std::string>(""));
  EXPECT_EQ(read_arg<std::optional<bool>>(args, "c", "path").value(), std::nullopt);
}

TEST(CommandArgs, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  // A top-level array is treated like an object without the key, so the sentence is the
  // missing-key one and not a type error.
  EXPECT_EQ(read_arg<std::string>(Args(Json::parse("[1]")), "x", "id").error(),
            "invalid args `id` for command `x`: command x missing required key id");
  // With no keys to find, an optional parameter is simply absent, even when the whole payload is
  // null.
  EXPECT_EQ(read_arg<std::optional<std::string>>(Args(Json(nullptr)), "x", "id").value(), std::nullopt);
}

TEST(CommandArgs, BytesPayloadFailsEveryParameter) {
  const std::string sentence =
      "invalid args `id` for command `x`: command x expected a value for key id but the IPC call used a bytes "
      "payload";
  // Bytes differ from the non-object payloads above: the optional parameter fails too, with the
  // same sentence, instead of reading as absent.
  EXPECT_EQ(read_arg<std::string>(Args::bytes(), "x", "id").error(), sentence);
  EXPECT_EQ(read_arg<std::optional<std::string>>(Args::bytes(), "x", "id").error(), sentence);
}

TEST(CommandArgs, EnumeratedTextAcceptsItsNamesOnly) {
  // A successful read yields the position of the name in the list passed here, so `chats+inbox` is
  // 0 and `read-only` is 1. Reordering the list changes the results.
  auto read = [](std::string_view text) {
    return commands::read_variant_arg(args_of(text), "corpus_set_brain_perms", "perms", "TavrinPerms",
                                      {"chats+inbox", "read-only"});
  };
  const std::string prefix = "invalid args `perms` for command `corpus_set_brain_perms`: ";
  EXPECT_EQ(read(R"({"perms":"chats+inbox"})"), 0u);
  // A variant may also be written as an object whose key is the name and whose content is null.
  EXPECT_EQ(read(R"({"perms":{"read-only":null}})"), 1u);
  // Names must match exactly: a missing hyphen is refused here, and different letter case below.
  EXPECT_EQ(read(R"({"perms":"readonly"})").error(),
            prefix + "unknown variant `readonly`, expected `chats+inbox` or `read-only`");
  EXPECT_EQ(read(R"({"perms":"Read-Only"})").error(),
            prefix + "unknown variant `Read-Only`, expected `chats+inbox` or `read-only`");
  // The type name `TavrinPerms` appears when the JSON kind is wrong; an unknown name lists the
  // accepted names instead.
  EXPECT_EQ(read(R"({"perms":5})").error(), prefix + "invalid type: integer `5`, expected enum TavrinPerms");
  EXPECT_EQ(read(R"({"perms":null})").error(), prefix + "invalid type: null, expected enum TavrinPerms");
  EXPECT_EQ(read("{}").error(),
            prefix + "command corpus_set_brain_perms missing required key perms");
}

TEST(CommandArgs, UnknownVariantListsNamesInTheReadersForm) {
  // The list takes three forms: one name stands alone, two are joined by "or" as in the test
  // above, and three or more follow "one of" with commas.
  EXPECT_EQ(commands::unknown_variant("x", {"a"}), "unknown variant `x`, expected `a`");
  EXPECT_EQ(commands::unknown_variant("x", {"a", "b", "c"}), "unknown variant `x`, expected one of `a`, `b`, `c`");
}

}  // namespace
