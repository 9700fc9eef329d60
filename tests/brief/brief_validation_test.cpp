// The rules a whole configuration must pass, in their order.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brief/brief_routines.h"
#include "brief/brief_validation.h"

namespace {

using brief::OrletConfig;

// Builds a valid custom brief at 08:00 with a lead of 10 minutes. The caller picks the id and then
// spoils at most one thing, so a failing case points at one rule.
brief::OrletRoutine custom_routine(std::string id) {
  brief::OrletRoutine r = brief::brief_routine(true, std::move(id), "Mine", "08:00", 10);
  r.prompt = "Summarise the markets.";
  return r;
}

// Each case edits a fresh default configuration and names the sentence validate_config must
// return. Where an edit breaks two rules, the expected sentence belongs to the one checked first,
// so reordering the checks changes the result.
TEST(BriefValidation, FirstFailedRuleAnswers) {
  struct Case {
    const char* what;
    // The edit is a std::function and not a plain function pointer because two of the cases
    // capture long_text.
    std::function<void(OrletConfig&)> edit;
    std::string sentence;  // empty: passes
  };
  // One byte over the limit of 128; substr(1) drops a byte and gives the longest text that passes.
  const std::string long_text(129, 'm');
  // Routines are addressed by position: 0 morning, 1 lunch, 2 night, 3 creators, 6 signal.
  // Resizing to 21 adds blank routines, yet the count is reported, so it is checked before their
  // contents. "+7:+5" passes because it has five characters, a colon in the middle and numbers in
  // range. The id pre-lunch is refused although its characters are fine, while pre-lunches passes.
  // In the last case signal is erased before night, since erasing position 2 first would move
  // signal to 5.
  const Case cases[] = {
      {"default", [](OrletConfig&) {}, ""},
      {"version before timezone", [](OrletConfig& c) { c.version = 2; c.timezone = ""; },
       "unsupported Orlet config version"},
      {"blank timezone", [](OrletConfig& c) { c.timezone = " \t"; }, "Orlet timezone is invalid"},
      {"7:00", [](OrletConfig& c) { c.deliveryTimes.morning = "7:00"; }, "invalid Orlet delivery time: 7:00"},
      {"24:00 after bad morning", [](OrletConfig& c) { c.deliveryTimes.morning = "07:60"; c.deliveryTimes.lunch = "24:00"; },
       "invalid Orlet delivery time: 07:60"},
      {"07-00", [](OrletConfig& c) { c.deliveryTimes.night = "07-00"; }, "invalid Orlet delivery time: 07-00"},
      {"plus digits", [](OrletConfig& c) { c.deliveryTimes.night = "+7:+5"; }, ""},
      {"23:59 and 00:00", [](OrletConfig& c) { c.deliveryTimes.lunch = "23:59"; c.deliveryTimes.night = "00:00"; }, ""},
      {"lead 1440", [](OrletConfig& c) { c.leadMinutes = 1440; }, ""},
      {"override 1441", [](OrletConfig& c) { c.leadOverrides.night = 1441; }, "Orlet lead time must be at most 24 hours"},
      {"model 129 bytes", [&](OrletConfig& c) { c.briefModel = long_text; }, "Orlet brief model is invalid"},
      {"model 128 bytes", [&](OrletConfig& c) { c.briefModel = long_text.substr(1); }, ""},
      {"travel equal dates", [](OrletConfig& c) { c.travel = {{"2026-01-01", "2026-01-01", "UTC"}}; }, ""},
      {"travel reversed", [](OrletConfig& c) { c.travel = {{"2026-02-01", "2026-01-01", "UTC"}}; },
       "Orlet travel schedule is invalid"},
      {"travel nine bytes", [](OrletConfig& c) { c.travel = {{"2025-1-01", "2026-01-01", "UTC"}}; },
       "Orlet travel schedule is invalid"},
      {"17 fallbacks", [](OrletConfig& c) { c.modelPolicy.fallbacks.assign(17, "m"); }, "Orlet model policy is invalid"},
      {"16 fallbacks", [](OrletConfig& c) { c.modelPolicy.fallbacks.assign(16, "m"); }, ""},
      {"blank helper", [](OrletConfig& c) { c.modelPolicy.localHelper = " "; }, "Orlet model policy is invalid"},
      {"upper-case colour", [](OrletConfig& c) { c.pdfTheme.custom.text = "#ABCDEF"; }, ""},
      {"five digits", [](OrletConfig& c) { c.pdfTheme.custom.text = "#ABCDE"; }, std::string(brief::kBadColours)},
      {"resolved without #", [](OrletConfig& c) { c.pdfTheme.resolved = brief::OrletPdfPalette{}; c.pdfTheme.resolved->rule = "ABCDEF0"; },
       std::string(brief::kBadColours)},
      {"21 routines", [](OrletConfig& c) { c.routines.resize(21); }, "Orlet config supports at most 20 routines"},
      {"duplicate id", [](OrletConfig& c) { c.routines.push_back(c.routines[1]); }, "duplicate Orlet routine: lunch"},
      {"four lanes", [](OrletConfig& c) { c.routines[0].lanes.push_back("inApp"); }, "invalid Orlet routine metadata: morning"},
      {"lane Email", [](OrletConfig& c) { c.routines[0].lanes[2] = "Email"; }, "invalid Orlet routine metadata: morning"},
      {"no lanes", [](OrletConfig& c) { c.routines[0].lanes.clear(); }, ""},
      {"59 seconds", [](OrletConfig& c) { c.routines[3].schedule = brief::EverySecs{59}; },
       "invalid schedule for Orlet routine: creators"},
      {"seven days", [](OrletConfig& c) { c.routines[3].schedule = brief::EverySecs{604'800}; }, ""},
      {"signal every", [](OrletConfig& c) { c.routines[6].schedule = brief::EverySecs{60}; },
       "Orlet routine has the wrong kind or schedule: signal"},
      {"morning reminder", [](OrletConfig& c) { c.routines[0].kind = "reminder"; },
       "Orlet routine has the wrong kind or schedule: morning"},
      {"blank prompt", [](OrletConfig& c) { auto r = custom_routine("markets"); r.prompt = "  "; c.routines.push_back(r); },
       "Orlet routine instructions must be 1–4000 characters: markets"},
      {"no prompt", [](OrletConfig& c) { auto r = custom_routine("markets"); r.prompt.reset(); c.routines.push_back(r); },
       "custom Orlet routine needs instructions: markets"},
      {"custom Lunch", [](OrletConfig& c) { c.routines.push_back(custom_routine("Lunch")); },
       "custom Orlet routine ids are 1–40 lowercase letters, digits, and dashes: Lunch"},
      {"pre-lunch", [](OrletConfig& c) { c.routines.push_back(custom_routine("pre-lunch")); },
       "custom Orlet routine ids are 1–40 lowercase letters, digits, and dashes: pre-lunch"},
      {"pre-lunches", [](OrletConfig& c) { c.routines.push_back(custom_routine("pre-lunches")); }, ""},
      {"custom watcher", [](OrletConfig& c) { auto r = custom_routine("pages"); r.kind = "watchers"; c.routines.push_back(r); },
       "custom Orlet routines are a brief or a reminder: pages"},
      {"custom every", [](OrletConfig& c) { auto r = custom_routine("pages"); r.schedule = brief::EverySecs{60}; c.routines.push_back(r); },
       "custom Orlet routines run at a time of day: pages"},
      {"missing night and signal", [](OrletConfig& c) { c.routines.erase(c.routines.begin() + 6); c.routines.erase(c.routines.begin() + 2); },
       "Orlet config is missing the built-in routine: night"},
  };
  for (const Case& c : cases) {
    // The configuration is built anew in the loop, so an edit cannot leak into the next case.
    OrletConfig config = brief::default_config(true);
    c.edit(config);
    // No value means the configuration passed. Turning that into empty text lets passing and
    // failing cases share one comparison, and the label tells which case failed.
    EXPECT_EQ(brief::validate_config(config).value_or(""), c.sentence) << c.what;
  }
}

}  // namespace
