/*
 * Checks how JSON becomes registry records and what is said when it cannot. The corpus
 * configuration and the instance registry are parsed straight from text, while the list readers
 * take a document that is already parsed, which doc() supplies. Good input is compared field by
 * field, including the defaults for absent keys. For bad input the exact error sentence is
 * compared, so rewording a message breaks these tests.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "base/strict_json.h"
#include "base/json.h"
#include "vault/registry_records.h"

namespace {

// Parses strictly and keeps key order. If a test's own text is wrong, the check fails here with
// the parser's message and an empty document is passed on instead of reading a missing value.
base::OrderedJson doc(std::string_view text) {
  auto parsed = base::parse_strict_ordered(text);
  EXPECT_TRUE(parsed) << parsed.error();
  return parsed.value_or(base::OrderedJson());
}

TEST(CorpusConfig, ReadsTheSmallestConfigurationWithItsDefaults) {
  // The newline is a separate ordinary literal because a raw one would hold a backslash and an n.
  // White space after the object must be accepted.
  auto config = vault::parse_corpus_config(R"({"version":1,"corpus":{"absPath":"/v"}}  )" "\n");
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->version, 1u);
  EXPECT_EQ(config->corpus.abs_path, "/v");
  EXPECT_FALSE(config->corpus.adopted);
  EXPECT_TRUE(config->brains.empty());
  EXPECT_TRUE(config->folders.empty());
  EXPECT_FALSE(config->active_brain_id);
}

TEST(CorpusConfig, ReadsEveryRecord) {
  // Unknown keys, such as "future" at the top and "pinned" in a folder, are skipped. A permission
  // may be a plain string or an object with that name as its single key and null as the value.
  auto config = vault::parse_corpus_config(R"({
    "future": {"anything": [1, 2]},
    "version": 4294967295,
    "corpus": {"absPath": "/v", "adopted": true},
    "brains": [
      {"id": "b1", "label": "B", "absPath": "/b", "tavrinId": "qv_b", "mode": null, "perms": "chats+inbox"},
      {"id": "b2", "label": "C", "absPath": "/c", "perms": {"read-only": null}}
    ],
    "folders": [{"id": "f", "label": "F", "absPath": "/f", "pinned": true}],
    "activeBrainId": "b1"
  })");
  ASSERT_TRUE(config) << config.error();
  // This is the largest value that fits in 32 unsigned bits; the refusal tests show that one more
  // is rejected.
  EXPECT_EQ(config->version, 4294967295u);
  EXPECT_TRUE(config->corpus.adopted);
  ASSERT_EQ(config->brains.size(), 2u);
  EXPECT_EQ(config->brains[0].tavrin_id, "qv_b");
  // An explicit null, as here, reads the same as a key that is absent, as with the second vault's
  // contract id.
  EXPECT_FALSE(config->brains[0].mode);
  EXPECT_EQ(config->brains[0].perms, vault::TavrinPerms::ChatsInbox);
  EXPECT_EQ(config->brains[1].perms, vault::TavrinPerms::ReadOnly);
  EXPECT_FALSE(config->brains[1].tavrin_id);
  ASSERT_EQ(config->folders.size(), 1u);
  EXPECT_EQ(config->folders[0].id, "f");
  EXPECT_FALSE(config->folders[0].adopted);
  EXPECT_EQ(config->active_brain_id, "b1");
}

// The message depends on how the value is wrong. A whole number outside the 32-bit range, such as
// -1 or 4294967296, is an invalid value, while 1.5 or "1" is an invalid type. When several things
// are wrong, only one is reported.
TEST(CorpusConfig, RefusesWithTheReadersSentences) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"corpus":{"absPath":"/v"}})", "missing field `version`"},
      {R"({"version":1})", "missing field `corpus`"},
      {R"({"version":1,"corpus":{}})", "missing field `absPath`"},
      {R"({"version":-1,"corpus":{"absPath":"/v"}})", "invalid value: integer `-1`, expected u32"},
      {R"({"version":4294967296,"corpus":{"absPath":"/v"}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"version":1.5,"corpus":{"absPath":"/v"}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"version":"1","corpus":{"absPath":"/v"}})", "invalid type: string \"1\", expected u32"},
      {R"({"version":1,"corpus":{"absPath":"/v","adopted":"yes"}})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"version":1,"corpus":{"absPath":7}})", "invalid type: integer `7`, expected a string"},
      {R"({"version":1,"corpus":[]})", "invalid type: sequence, expected struct CorpusRef"},
      {R"({"version":1,"corpus":{"absPath":"/v"},"brains":{}})", "invalid type: map, expected a sequence"},
      {R"({"version":1,"corpus":{"absPath":"/v"},"activeBrainId":false})",
       "invalid type: boolean `false`, expected a string"},
      {R"({"version":1,"corpus":{"absPath":"/v","absPath":"/w"}})", "duplicate key \"absPath\""},
      {R"({"version":1,"version":1,"corpus":{"absPath":"/v"}})", "duplicate key \"version\""},
      {R"(["not","an","object"])", "invalid type: sequence, expected struct CorpusConfig"},
      // The first error in the order of the text wins over a later one.
      {R"({"version":"x","corpus":7})", "invalid type: string \"x\", expected u32"},
      // A required key that is missing is reported in the record's own order.
      {R"({"brains":[]})", "missing field `version`"},
  };
  for (const auto& c : cases) {
    auto config = vault::parse_corpus_config(c.text);
    ASSERT_FALSE(config) << c.text;
    EXPECT_EQ(config.error(), c.error) << c.text;
  }
  // Trailing characters and syntax errors keep the JSON reader's own texts.
  auto trailing = vault::parse_corpus_config(R"({"version":1,"corpus":{"absPath":"/v"}} x)");
  ASSERT_FALSE(trailing);
  // Only a fragment is checked, since the full sentence belongs to the JSON reader and may carry
  // more detail.
  EXPECT_NE(trailing.error().find("syntax error"), std::string::npos) << trailing.error();
}

// Most of the cases concern the permission. In its object form it must have exactly one key, a
// known name, and null as its value, and each breach has its own sentence.
TEST(CorpusConfig, RefusesABadLinkedVaultAndWithItTheWholeFile) {
  struct Case {
    const char* brain;
    const char* error;
  } cases[] = {
      {R"({"id":"b","label":"B","absPath":"/b"})", "missing field `perms`"},
      {R"({"id":"b","label":"B","absPath":"/b","perms":"write"})",
       "unknown variant `write`, expected `chats+inbox` or `read-only`"},
      {R"({"id":"b","label":"B","absPath":"/b","perms":{"write":null}})",
       "unknown variant `write`, expected `chats+inbox` or `read-only`"},
      {R"({"id":"b","label":"B","absPath":"/b","perms":{"read-only":1}})",
       "invalid type: integer `1`, expected unit variant"},
      {R"({"id":"b","label":"B","absPath":"/b","perms":{"read-only":null,"chats+inbox":null}})",
       "invalid type: map, expected map with a single key"},
      {R"({"id":"b","label":"B","absPath":"/b","perms":true})", "invalid type: boolean `true`, expected enum TavrinPerms"},
      {R"({"label":"B","absPath":"/b","perms":"read-only"})", "missing field `id`"},
  };
  for (const auto& c : cases) {
    // The bad entry follows a good one, so the good one must not survive alone. The braces are
    // doubled for fmt, but those inside c.brain are not, because arguments are inserted as they
    // are.
    std::string text = fmt::format(
        R"({{"version":1,"corpus":{{"absPath":"/v"}},"brains":[{{"id":"ok","label":"O","absPath":"/o","perms":"read-only"}},{}]}})",
        c.brain);
    auto config = vault::parse_corpus_config(text);
    ASSERT_FALSE(config) << c.brain;
    EXPECT_EQ(config.error(), c.error) << c.brain;
  }
}

// The lists share their handling of missing and unknown keys but differ in which fields they
// require and how strictly they read a permission.
TEST(RecordLists, ReadTheirRecordsAndRefuseTheFirstBadOne) {
  auto roots = vault::read_corpus_roots(doc(R"([{"id":"a","label":"A","absPath":"/a","adopted":true,"x":false}])"));
  ASSERT_TRUE(roots) << roots.error();
  ASSERT_EQ(roots->size(), 1u);
  EXPECT_TRUE((*roots)[0].adopted);
  EXPECT_EQ(vault::read_corpus_roots(doc("[]"))->size(), 0u);
  EXPECT_EQ(vault::read_corpus_roots(doc(R"([{"id":"a","absPath":"/a"}])")).error(), "missing field `label`");

  // Older instances keep their permission as free text, so "anything" is accepted here although
  // the corpus configuration would refuse it.
  auto legacy = vault::read_legacy_instances(doc(R"([{"id":"i","label":"I","absPath":"/i","perms":"anything"}])"));
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ((*legacy)[0].perms, "anything");
  EXPECT_FALSE((*legacy)[0].tavrin_id);

  // These entries also take free text as permission, but unlike the older form they require a
  // role.
  auto entries = vault::read_instance_entries(
      doc(R"([{"id":"i","label":"I","absPath":"/i","role":"chat-system","perms":"x"}])"));
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ((*entries)[0].role, "chat-system");
  EXPECT_FALSE((*entries)[0].mode);
  EXPECT_EQ(vault::read_instance_entries(doc(R"([{"id":"i","label":"I","absPath":"/i","perms":"x"}])")).error(),
            "missing field `role`");

  auto locations = vault::location::read_vault_location_refs(
      doc(R"([{"tavrinId":"qv_1","lastPath":"/v","bookmark":"Ym0="}])"));
  ASSERT_TRUE(locations) << locations.error();
  // The bookmark comes back as the same text that was stored. It is a required field, as the next
  // check shows.
  EXPECT_EQ((*locations)[0].bookmark, "Ym0=");
  EXPECT_EQ(vault::location::read_vault_location_refs(doc(R"([{"tavrinId":"qv_1","lastPath":"/v"}])")).error(),
            "missing field `bookmark`");
  // A single record is not taken as a list of one; the outer value must be an array.
  EXPECT_EQ(vault::location::read_vault_location_refs(doc(R"({"tavrinId":"qv_1"})")).error(),
            "invalid type: map, expected a sequence");
}

TEST(InstanceRegistry, ReadsTheObjectAndTheArrayForm) {
  // Both forms wrap this same entry, so any difference in the results comes from the outer shape.
  const char* entry = R"({"id":"i","label":"I","absPath":"/i","role":"r","perms":"p"})";
  auto object = vault::parse_instance_registry(fmt::format(R"({{"version":2,"instances":[{}]}})", entry));
  ASSERT_TRUE(object) << object.error();
  EXPECT_EQ(object->version, 2u);
  EXPECT_FALSE(object->active_id);
  ASSERT_EQ(object->instances.size(), 1u);
  EXPECT_EQ(object->instances[0].abs_path, "/i");

  // In the array form position replaces the key names: version, active id, then instances.
  auto array = vault::parse_instance_registry(fmt::format(R"([1,"i",[{}]])", entry));
  ASSERT_TRUE(array) << array.error();
  EXPECT_EQ(array->active_id, "i");
  EXPECT_EQ(array->instances.size(), 1u);

  EXPECT_EQ(vault::parse_instance_registry(R"({"instances":[]})").error(), "missing field `version`");
  EXPECT_EQ(vault::parse_instance_registry(R"({"version":1})").error(), "missing field `instances`");
  EXPECT_EQ(vault::parse_instance_registry(R"({"version":1,"instances":[],"instances":[]})").error(),
            "duplicate key \"instances\"");
  // The array form must have all three elements. A short one is refused for its length, whereas
  // the object form may leave out the active id.
  EXPECT_EQ(vault::parse_instance_registry("[1,null]").error(),
            "invalid length 2, expected struct InstanceRegistry with 3 elements");
}

}  // namespace
