/*
 * Checks a global shortcut on its way from text, through parsing and normalising, to the action it
 * performs, and the command that rebinds it. The parser tests run tables of texts through free
 * functions, while the Shortcuts fixture joins a fake window world, a fake registration service
 * and a command table. A binding lives in two places that have to agree, the grab held by the
 * service and the text in the action's slot, so the rebinding tests look at both. Reading the
 * service's calls or the desktop's requests also empties them, so an expectation covers what
 * happened since the last read.
 */
#include "shell/global_shortcuts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/call.h"
#include "commands/command_table.h"
#include "shell/fake_global_shortcut_service.h"
#include "window_fixture.h"

namespace {

using shell_test::Requests;

// A text that does not parse fails the expectation but still yields a default Accelerator, so the
// calling test goes on. The call to error() runs only on failure, because gtest evaluates the
// streamed message in its failure branch.
shell::Accelerator accelerator_of(std::string_view text) {
  auto accelerator = shell::parse_accelerator(text);
  EXPECT_TRUE(accelerator) << text << ": " << accelerator.error();
  return accelerator.value_or(shell::Accelerator{});
}

// Modifiers come out in the order Ctrl, Alt, Shift, Super however they were typed, repeats
// collapse, and letter case and spaces around a name do not count. The key may also come first:
// "C+Alt" gives "Alt+C". CmdOrCtrl in its spellings means Ctrl here, while Cmd alone means Super.
TEST(Accelerators, TextsParseToTheirNormalisedShortcut) {
  struct Case {
    std::string_view text;
    std::string_view normalised;
  } cases[] = {
      {"Alt+Space", "Alt+Space"},
      {"alt+c", "Alt+C"},
      {"Option + KeyC", "Alt+C"},
      {"C+Alt", "Alt+C"},
      {"Alt+Alt+C", "Alt+C"},
      {"Control+Shift+digit7", "Ctrl+Shift+7"},
      {"CmdOrCtrl+Shift+K", "Ctrl+Shift+K"},
      {"CMDORCONTROL+K", "Ctrl+K"},
      {"CommandOrCtrl+K", "Ctrl+K"},
      {"commandOrControl+K", "Ctrl+K"},
      {"Cmd+K", "Super+K"},
      {"Command+K", "Super+K"},
      {"Super+Shift+Alt+Ctrl+K", "Ctrl+Alt+Shift+Super+K"},
      {"F12", "F12"},
      {"Ctrl+f24", "Ctrl+F24"},
      {"Alt+Return", "Alt+Enter"},
      {"Alt+esc", "Alt+Escape"},
      {"Alt+ArrowUp", "Alt+Up"},
      {"Alt+pageDown", "Alt+PageDown"},
      {"Alt+,", "Alt+Comma"},
      {"Alt+`", "Alt+Backquote"},
      {"Alt+Num5", "Alt+Numpad5"},
      {"VolumeMute", "AudioVolumeMute"},
  };
  for (const Case& c : cases) {
    auto accelerator = shell::parse_accelerator(c.text);
    ASSERT_TRUE(accelerator) << c.text << ": " << accelerator.error();
    EXPECT_EQ(shell::accelerator_text(*accelerator), c.normalised) << c.text;
    // The normalised text denotes the same shortcut.
    EXPECT_EQ(accelerator_of(shell::accelerator_text(*accelerator)), *accelerator) << c.text;
  }
  // The round trip above would also pass if all accelerators compared equal, so these two lines
  // check that a differing modifier makes a different shortcut.
  EXPECT_NE(accelerator_of("Alt+C"), accelerator_of("Alt+Shift+C"));
  EXPECT_NE(accelerator_of("Ctrl+K"), accelerator_of("Super+K"));
}

// A text without a key and a text with an empty piece fail for different reasons: "Alt+Shift" has
// no key, while "Alt+" has nothing after its last plus sign. Function keys run from F1 to F24
// without leading zeros, so F25, F0 and F01 are unknown although "Ctrl+f24" parses in the test
// above.
TEST(Accelerators, TextsThatDenoteNoShortcutSayWhy) {
  struct Case {
    std::string_view text;
    std::string_view reason;
  } cases[] = {
      {"", "no key given"},
      {"  ", "no key given"},
      {"Alt+Shift", "no key given"},
      {"Alt+", "empty name between \"+\" signs"},
      {"+C", "empty name between \"+\" signs"},
      {"Alt++C", "empty name between \"+\" signs"},
      {"Alt+ +C", "empty name between \"+\" signs"},
      {"Alt+Foo", "unknown key \"Foo\""},
      {"Alt+F25", "unknown key \"F25\""},
      {"Alt+F0", "unknown key \"F0\""},
      {"Alt+F01", "unknown key \"F01\""},
      {"Alt+Key1", "unknown key \"Key1\""},
      {"Alt+DigitA", "unknown key \"DigitA\""},
      {"Meta+C", "unknown key \"Meta\""},
      {"Alt+é", "unknown key \"é\""},
      {"Alt+C+D", "more than one key (\"C\" and \"D\")"},
  };
  for (const Case& c : cases) {
    auto accelerator = shell::parse_accelerator(c.text);
    ASSERT_FALSE(accelerator) << c.text;
    EXPECT_EQ(accelerator.error(), c.reason) << c.text;
  }
}

// The lookup takes the key name that the parser produced, not the user's text, which is why the
// cases go through accelerator_of first. The two vocabularies differ: Enter becomes Return and
// PageUp becomes Page_Up.
TEST(Accelerators, EveryParsedKeyHasAnX11Keysym) {
  struct Case {
    std::string_view text;
    std::string_view keysym;
  } cases[] = {
      {"Alt+C", "c"},         {"Alt+7", "7"},           {"F5", "F5"},           {"Alt+Space", "space"},
      {"Alt+PageUp", "Page_Up"}, {"Alt+Enter", "Return"}, {"Alt+'", "apostrophe"}, {"NumpadAdd", "KP_Add"},
      {"MediaPlayPause", "XF86AudioPlay"},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::x11_keysym_name(accelerator_of(c.text).key), c.keysym) << c.text;
  // The parser's name for this key is the capital "C", so the lower-case keysym is not accepted as
  // input.
  EXPECT_EQ(shell::x11_keysym_name("c"), std::nullopt);
  EXPECT_EQ(shell::x11_keysym_name("Foo"), std::nullopt);
}

// The shell's windows and state objects, the five default bindings
// registered with a fake facility as the start-up setup does, and
// set_summon_shortcut in a command table.
struct Shortcuts : shell_test::WindowFixture {
  shell::FakeGlobalShortcutService service;
  commands::CommandTable table;

  Shortcuts() {
    // This call is given only the service and the text, so it takes the grab without touching the
    // slots. The slots get their default texts from the state objects.
    for (std::string_view accelerator : shell::GlobalChords::kDefaultAccelerators) {
      EXPECT_TRUE(shell::register_accelerator(service, accelerator));
    }
    // Drops the registrations just made from the log, so that the call lists expected in the tests
    // start with what the test itself caused.
    service.take_calls();
    shell::register_shortcut_commands(table, service);
  }

  shell::GlobalChords& chords() { return state<shell::GlobalChords>(); }
  // The action must be an id that slot_of knows, because its result is dereferenced without a
  // check.
  std::optional<std::string> slot(std::string_view action) {
    return chords().accelerator(*shell::GlobalChords::slot_of(action));
  }

  // Goes straight to the handler and not through the service, so a combination that nobody
  // registered still reaches the slot lookup. A press therefore proves what the slots hold; the
  // grabs need their own check with registered().
  void press(std::string_view text, shell::ShortcutState state = shell::ShortcutState::Pressed) {
    shell::on_global_shortcut(desktop, states, accelerator_of(text), state);
  }

  // Runs the handler directly, as if the main window had called it. The kind is checked first
  // because the reply is taken straight from the handler's return value, which fits a Sync
  // command.
  commands::Reply set(base::OrderedJson args) {
    const commands::CommandTable::Entry* entry = table.find("set_summon_shortcut");
    EXPECT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, commands::CommandKind::Sync);
    commands::Call call(desktop, "set_summon_shortcut", commands::Args(std::move(args)), "main");
    return entry->handler(call);
  }
};

TEST(GlobalShortcut, EachDefaultShortcutPerformsItsAction) {
  struct Case {
    std::string_view pressed;
    Requests requests;
  } cases[] = {
      {"Alt+C",
       {"center capture", "show capture", "focus capture", "emit capture velkin:capture-show"}},
      {"Alt+Space", {"show main", "focus main"}},
      {"Alt+Q", {"center quick", "show quick", "focus quick", "emit quick velkin:quick-show"}},
      {"Alt+A", {"show main", "focus main", "emit main velkin:summon-chat"}},
      {"Alt+F", {"show main", "focus main", "emit main velkin:summon-search"}},
  };
  // Each case needs a fresh world, because a press leaves windows visible and that changes the
  // next outcome. A second Alt+C, for instance, hides the capture panel.
  for (const Case& c : cases) {
    shell_test::WindowWorld world;
    shell::on_global_shortcut(world.desktop, world.states, accelerator_of(c.pressed), shell::ShortcutState::Pressed);
    EXPECT_EQ(world.take(), c.requests) << c.pressed;
  }
}

// The two unbound combinations share the C key with the capture binding, so they show that the
// modifiers have to match exactly and not merely be included.
TEST_F(Shortcuts, ReleasesAndUnboundCombinationsDoNothing) {
  press("Alt+C", shell::ShortcutState::Released);
  press("Alt+Shift+C");
  press("Ctrl+C");
  EXPECT_EQ(take(), Requests{});
  EXPECT_TRUE(desktop.messages().empty());
}

TEST_F(Shortcuts, TheCaptureShortcutTogglesThePanel) {
  press("alt+c");
  EXPECT_TRUE(desktop.visible("capture"));
  // Discards the requests of the first press, so that the next expectation shows the hide alone,
  // without any event sent to the page.
  take();
  press("Alt+C");
  EXPECT_EQ(take(), (Requests{"hide capture"}));
}

// With the chat window visible, the summon event goes to chat and the main window is left alone.
// The window is brought up first and the summon event comes last.
TEST_F(Shortcuts, TheChatShortcutGoesToTheChatWindowWhenItIsVisible) {
  showing("chat");
  press("Alt+A");
  EXPECT_EQ(take(), (Requests{"show chat", "unminimize chat", "focus chat", "emit chat velkin:chat-window-show",
                              "emit chat velkin:summon-chat"}));
  ASSERT_FALSE(desktop.messages().empty());
  EXPECT_TRUE(desktop.messages().back().payload.is_null());
}

TEST_F(Shortcuts, EmptyAndUnreadableSlotsAreSkippedAndTheFirstMatchingSlotWins) {
  // Slot 0 (capture) holds text that does not parse, slot 4 (palette) holds
  // the quick panel's combination after it, slot 2 (quick) is empty.
  chords().with_slot(0, [](std::optional<std::string>& text) { text = "Alt+Nope"; });
  chords().with_slot(2, [](std::optional<std::string>& text) { text.reset(); });
  chords().with_slot(4, [](std::optional<std::string>& text) { text = "Option+Q"; });
  // Slot 0 cannot be parsed and slot 2 is empty, so both are passed over. Slot 4 holds "Option+Q",
  // which parses to Alt+Q, and so the palette's search event is sent.
  press("Alt+Q");
  EXPECT_EQ(take(), (Requests{"show main", "focus main", "emit main velkin:summon-search"}));

  // Slots 1 and 4 now both mean Alt+Q and the lower index wins. The previous press left the main
  // window visible, so slot 1's toggle hides it.
  chords().with_slot(1, [](std::optional<std::string>& text) { text = "Alt+Q"; });
  press("Alt+Q");
  EXPECT_EQ(take(), (Requests{"hide main"}));
}

TEST_F(Shortcuts, RebindingMovesTheGrabAndTheAction) {
  EXPECT_EQ(set({{"actionId", "quick.summon"}, {"accelerator", "CmdOrCtrl+Shift+Q"}}), base::OrderedJson(nullptr));
  // The old grab is released before the new one is requested, and the service sees the normalised
  // text whatever spelling the command was given.
  EXPECT_EQ(service.take_calls(), (std::vector<std::string>{"unregister Alt+Q", "register Ctrl+Shift+Q"}));
  EXPECT_FALSE(service.registered("Alt+Q"));
  EXPECT_TRUE(service.registered("Ctrl+Shift+Q"));
  // The slot keeps the text as given; presses match it by meaning.
  EXPECT_EQ(slot("quick.summon"), "CmdOrCtrl+Shift+Q");
  // The service no longer matters for this press: it does nothing because no slot means Alt+Q any
  // more.
  press("Alt+Q");
  EXPECT_EQ(take(), Requests{});
  press("Ctrl+Shift+Q");
  EXPECT_TRUE(desktop.visible("quick"));

  // The same combination again is registered anew.
  EXPECT_TRUE(set({{"actionId", "quick.summon"}, {"accelerator", "ctrl+shift+q"}}));
  // The service refuses a combination that it already holds, so this rebinding can succeed only
  // because the release comes first.
  EXPECT_EQ(service.take_calls(), (std::vector<std::string>{"unregister Ctrl+Shift+Q", "register Ctrl+Shift+Q"}));
  EXPECT_EQ(slot("quick.summon"), "ctrl+shift+q");
}

TEST_F(Shortcuts, UnbindingEmptiesTheSlotAndReleasesTheGrab) {
  // A null accelerator and a missing one both mean unbind, so one case of each is run on a
  // different action.
  for (base::OrderedJson args : {base::OrderedJson{{"actionId", "quick.summon"}, {"accelerator", nullptr}},
                                 base::OrderedJson{{"actionId", "palette.summon"}}}) {
    EXPECT_EQ(set(args), base::OrderedJson(nullptr)) << args.dump();
  }
  EXPECT_EQ(service.take_calls(), (std::vector<std::string>{"unregister Alt+Q", "unregister Alt+F"}));
  EXPECT_EQ(slot("quick.summon"), std::nullopt);
  EXPECT_EQ(slot("palette.summon"), std::nullopt);
  press("Alt+Q");
  press("Alt+F");
  EXPECT_EQ(take(), Requests{});

  // Unbinding an unbound action touches nothing; binding it again works.
  EXPECT_TRUE(set({{"actionId", "quick.summon"}}));
  // The slot was already empty, so there was no combination to release and the service is not
  // called.
  EXPECT_EQ(service.take_calls(), std::vector<std::string>{});
  EXPECT_TRUE(set({{"actionId", "quick.summon"}, {"accelerator", "Alt+Q"}}));
  EXPECT_EQ(service.take_calls(), std::vector<std::string>{"register Alt+Q"});
}

// The service learns of a refusal only when asked, and by then the old grab is already gone. The
// command therefore has to take the old combination back and leave the slot as it was.
TEST_F(Shortcuts, AChordTheFacilityRefusesKeepsTheOldBinding) {
  service.hold_elsewhere("Alt+K");
  auto reply = set({{"actionId", "chat.summon"}, {"accelerator", "alt+k"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "could not register alt+k: taken by another application");
  // Without the last call the slot would still name Alt+A while the grab for it was lost. The log
  // shows the normalised "Alt+K", but the error sentence keeps the caller's "alt+k".
  EXPECT_EQ(service.take_calls(),
            (std::vector<std::string>{"unregister Alt+A", "register Alt+K", "register Alt+A"}));
  EXPECT_TRUE(service.registered("Alt+A"));
  EXPECT_EQ(slot("chat.summon"), "Alt+A");
  press("Alt+A");
  EXPECT_EQ(take(), (Requests{"show main", "focus main", "emit main velkin:summon-chat"}));

  // A combination another action of ours holds is refused by the facility
  // the same way.
  reply = set({{"actionId", "palette.summon"}, {"accelerator", "Alt+C"}});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "could not register Alt+C: already registered");
  // Both bindings have to survive the refusal: the palette gets Alt+F back, and capture keeps the
  // Alt+C that was asked for.
  EXPECT_EQ(slot("palette.summon"), "Alt+F");
  EXPECT_TRUE(service.registered("Alt+F"));
  EXPECT_TRUE(service.registered("Alt+C"));
}

TEST_F(Shortcuts, BadArgumentsChangeNothing) {
  struct Case {
    base::OrderedJson args;
    std::string sentence;
  } cases[] = {
      {{{"actionId", "chat.summon"}, {"accelerator", "Alt+Foo"}},
       "invalid accelerator Alt+Foo: unknown key \"Foo\""},
      // The accelerator is checked before the action.
      {{{"actionId", "nope"}, {"accelerator", "Alt+"}}, "invalid accelerator Alt+: empty name between \"+\" signs"},
      {{{"actionId", "Chat.summon"}, {"accelerator", "Alt+K"}}, "unknown global action: Chat.summon"},
      {{{"actionId", "chat.summon "}}, "unknown global action: chat.summon "},
      {{{"accelerator", "Alt+K"}},
       "invalid args `actionId` for command `set_summon_shortcut`: command set_summon_shortcut missing required key "
       "actionId"},
      {{{"actionId", "chat.summon"}, {"accelerator", 7}},
       "invalid args `accelerator` for command `set_summon_shortcut`: invalid type: integer `7`, expected a string"},
  };
  // Action ids are compared exactly, unlike accelerators: a capital letter or a trailing space
  // makes them unknown. The case without an accelerator shows that an unbind request has its
  // action checked too.
  for (const Case& c : cases) {
    auto reply = set(c.args);
    ASSERT_FALSE(reply) << c.args.dump();
    EXPECT_EQ(reply.error(), c.sentence);
  }
  // The log is not read between the cases, so this one check covers the whole loop: no bad request
  // got as far as the service.
  EXPECT_EQ(service.take_calls(), std::vector<std::string>{});
  EXPECT_EQ(slot("chat.summon"), "Alt+A");
}

// Releasing a grab needs a parsed combination. The unreadable old text is passed over without an
// error, and the new one is still registered and stored.
TEST_F(Shortcuts, AStoredTextThatDoesNotParseIsNotUnregistered) {
  chords().with_slot(3, [](std::optional<std::string>& text) { text = "Alt+Nope"; });
  EXPECT_TRUE(set({{"actionId", "chat.summon"}, {"accelerator", "Alt+K"}}));
  EXPECT_EQ(service.take_calls(), std::vector<std::string>{"register Alt+K"});
  EXPECT_EQ(slot("chat.summon"), "Alt+K");
}

TEST_F(Shortcuts, TheSetupClearsTheSlotOfAShortcutItCouldNotRegister) {
  // A separate service is needed because the fixture's own one has already registered Alt+C, which
  // would give the other refusal, "already registered".
  shell::FakeGlobalShortcutService elsewhere;
  elsewhere.hold_elsewhere("Alt+C");
  auto registered = shell::register_accelerator(elsewhere, "Alt+C");
  ASSERT_FALSE(registered);
  // The bare reason comes back here; the "could not register" prefix seen above is added by the
  // command.
  EXPECT_EQ(registered.error(), "taken by another application");
  EXPECT_EQ(shell::register_accelerator(elsewhere, "Alt+Foo").error(), "unknown key \"Foo\"");

  // Registering does not clear the slot by itself, so clearing is a second step. An unknown action
  // id is ignored and the other slots keep their text.
  shell::clear_chord_slot(states, "capture.summon");
  shell::clear_chord_slot(states, "no.such");
  EXPECT_EQ(slot("capture.summon"), std::nullopt);
  EXPECT_EQ(slot("quick.summon"), "Alt+Q");
  press("Alt+C");
  EXPECT_EQ(take(), Requests{});
}

}  // namespace
