// The daily brief's sixteen orlet_ commands. Every command first reads its
// arguments exactly as the front end sends them (a malformed one is answered
// with the argument error in every build); then a release build answers the
// development-builds sentence and does nothing else: no file, process, lock
// or keyring item is touched. A development build runs the body, which lives
// in brief/. The asynchronous ones already run on the blocking pool.
#include <cstdlib>

#include "brief/brief_config.h"
#include "brief/brief_delivery.h"
#include "brief/brief_legacy.h"
#include "brief/brief_palette.h"
#include "brief/brief_runtime.h"
#include "brief/brief_skill.h"
#include "brief/brief_snapshot.h"
#include "brief/brief_storage.h"
#include "commands/command_table.h"
#include "platform/environment.h"
#include "platform/keyring_secrets.h"
#include "platform/secret_store.h"
#include "store/corpus_state.h"

// The bodies are compiled only where something can reach them: a
// development build, or the test suite's Check build with its switch.
#if defined(VELKIN_DEVELOPMENT_BUILD) || defined(VELKIN_TEST_SWITCHES)
#define VELKIN_BRIEF_BODIES 1
#endif

namespace commands {

namespace {

// The front end receives this text as the command's error, not as a successful reply.
constexpr std::string_view kBriefDevelopmentOnly = "Orlet is available only in development builds";

// The build's answer, or in the Check build alone VELKIN_TEST_DEVELOPMENT_BUILD=1.
bool brief_development_build() {
#ifdef VELKIN_TEST_SWITCHES
  // Only the exact value "1" switches the answer to true; otherwise the compile-time choice below
  // decides.
  if (platform::process_getenv("VELKIN_TEST_DEVELOPMENT_BUILD") == "1") {
    return true;
  }
#endif
#ifdef VELKIN_DEVELOPMENT_BUILD
  return true;
#else
  return false;
#endif
}

Reply development_only() { return std::unexpected(std::string(kBriefDevelopmentOnly)); }

// Turns a typed result from brief/ into a reply: the error text is passed on unchanged, and a
// value goes through the to_json overload for its type, so T needs one in the brief namespace.
template <class T>
Reply reply_of(base::Result<T> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return brief::to_json(*result);
}

// The readers of the record arguments, with the JSON reader's causes.
base::Result<brief::OrletConfig> read_config_arg(const Json& v) { return brief::config_from_json(v); }
// These readers have the signature Call::arg_with expects, which lets a record type be read
// without an ArgType specialization.
base::Result<brief::OrletPdfPalette> read_palette_arg(const Json& v) { return brief::palette_from_json(v); }
base::Result<brief::OrletDeliverySettings> read_settings_arg(const Json& v) {
  return brief::delivery_settings_from_json(v);
}

#ifdef VELKIN_BRIEF_BODIES
// The active vault's folder (the registry's default root).
base::Result<std::filesystem::path> vault_root(store::CorpusState& state) { return state.default_root_path(); }

// Prefers a SecretStore registered among the host's states and falls back to the system one. The
// local shared_ptr is gone on return, so the reference relies on the host's states still holding
// the store while it is used.
platform::SecretStore& secret_store_of(Call& call) {
  if (auto store = call.host().states().find<platform::SecretStore>()) return *store;
  return platform::system_secret_store();
}
#endif

// Reads `state` and the arguments with `decode`, then gates; `body` gets the
// vault root and the decoded values.
template <class Decoded, class Body>
Reply with_root(Call& call, Decoded decoded, [[maybe_unused]] Body body) {
  // The order of the steps decides which error the caller sees: a missing corpus state comes
  // first, then a malformed argument, then the development-builds sentence, and only after that a
  // failure to find the vault root. A release build therefore still reports a bad argument.
  auto state = call.state<store::CorpusState>("state");
  if (!state) return std::unexpected(std::move(state.error()));
  auto values = decoded(call);
  if (!values) return std::unexpected(std::move(values.error()));
  if (!brief_development_build()) return development_only();
#ifdef VELKIN_BRIEF_BODIES
  // Resolved only after the gate, so a gated call never asks for the active vault. The lookup runs
  // on each call, so a change of default root is picked up by the next command.
  auto root = vault_root(**state);
  if (!root) return std::unexpected(std::move(root.error()));
  return body(call, *root, std::move(*values));
#else
  // Without the bodies neither build macro is defined, so brief_development_build() is false and
  // the gate above has already returned; this line gives the function a return on every path.
  return development_only();
#endif
}

// Stands in for the decoded value of commands without arguments, so that with_root can treat them
// like the others; nothing() is the matching decoder and cannot fail.
struct None {};
base::Result<None> nothing(Call&) { return None{}; }

Reply snapshot(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) -> Reply {
    return brief::to_json(brief::snapshot_at(root, brief::legacy_root()));
  });
}

Reply write_config(Call& call) {
  // Only decodes; the write waits in the second lambda, which with_root calls after the gate and
  // with the root resolved.
  auto decode = [](Call& c) { return c.arg_with<brief::OrletConfig>("config", read_config_arg); };
  return with_root(call, decode, [](Call&, const std::filesystem::path& root, brief::OrletConfig config) {
    return reply_of(brief::write_config_at(root, std::move(config)));
  });
}

Reply write_watchlist(Call& call) {
  auto decode = [](Call& c) { return c.arg<std::string>("markdown"); };
  return with_root(call, decode, [](Call&, const std::filesystem::path& root, std::string markdown) {
    return reply_of(brief::write_watchlist_at(root, markdown));
  });
}

Reply backfill_watchlist(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) -> Reply {
    // Runs through the real script runner, so this may take a while; the command has its own
    // worker-failure sentence in the registration below.
    auto done =
        brief::backfill_watchlist_at(root, brief::routines::source_root(), brief::routines::real_script_runner());
    if (!done) return std::unexpected(std::move(done.error()));
    return std::move(*done);
  });
}

Reply brief_skill(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) -> Reply {
    return brief::to_json(brief::brief_skill_at(root));
  });
}

Reply write_brief_skill(Call& call) {
  // A text that was not sent is no argument error: it reaches write_brief_skill_at as an empty
  // optional, which is distinct from an empty string.
  auto decode = [](Call& c) { return c.arg<std::optional<std::string>>("text"); };
  return with_root(call, decode, [](Call&, const std::filesystem::path& root, std::optional<std::string> text) {
    return reply_of(brief::write_brief_skill_at(root, text));
  });
}

Reply write_pdf_palette(Call& call) {
  auto decode = [](Call& c) { return c.arg_with<brief::OrletPdfPalette>("palette", read_palette_arg); };
  return with_root(call, decode, [](Call&, const std::filesystem::path& root, brief::OrletPdfPalette palette) -> Reply {
    auto changed = brief::pdf::write_pdf_palette_at(root, palette);
    if (!changed) return std::unexpected(std::move(changed.error()));
    // The value inside the result tells whether the palette write changed anything. Only then is
    // config.json mirrored, and the reply is null in both cases.
    if (*changed) brief::routines::mirror_shared_default("config.json", root / brief::kConfigRel);
    return Json(nullptr);
  });
}

Reply delivery_settings(Call& call) {
  return with_root(call, nothing, [](Call& c, const std::filesystem::path& root, None) -> Reply {
#ifdef VELKIN_BRIEF_BODIES
    // Must run before the settings are read, because its answer is handed to delivery_settings_at
    // as the key flag. The #ifdef is needed inside the lambda: with_root ignores the body in a
    // build without the bodies, but the lambda is still compiled there, and secret_store_of does
    // not exist.
    bool key = brief::migrate_resend_key(root, secret_store_of(c), brief::routines::source_root(),
                                         brief::routines::real_script_runner());
    return brief::to_json(brief::delivery_settings_at(root, key));
#else
    (void)c;
    (void)root;
    return development_only();
#endif
  });
}

Reply write_delivery_settings(Call& call) {
  auto decode = [](Call& c) { return c.arg_with<brief::OrletDeliverySettings>("settings", read_settings_arg); };
  return with_root(call, decode,
                   [](Call& c, const std::filesystem::path& root, brief::OrletDeliverySettings settings) -> Reply {
#ifdef VELKIN_BRIEF_BODIES
                     // May be null when no supervisor is registered, and the writer then gets a
                     // null pointer. The local shared_ptr keeps the object alive until the write
                     // has returned.
                     auto supervisor = c.host().states().find<brief::routines::OrletSupervisor>();
                     return reply_of(brief::write_delivery_settings_at(root, std::move(settings), secret_store_of(c),
                                                                       supervisor.get()));
#else
                     (void)c;
                     (void)root;
                     (void)settings;
                     return development_only();
#endif
                   });
}

Reply test_email(Call& call) {
  return with_root(call, nothing, [](Call& c, const std::filesystem::path& root, None) -> Reply {
#ifdef VELKIN_BRIEF_BODIES
    // Needs the secret store as well as the script runner, unlike test_signal, which is why this
    // body is under the #ifdef and that one is not.
    auto sent = brief::test_email_at(root, secret_store_of(c), brief::routines::source_root(),
                                     brief::routines::real_script_runner());
    if (!sent) return std::unexpected(std::move(sent.error()));
    return Json(*sent);
#else
    (void)c;
    (void)root;
    return development_only();
#endif
  });
}

Reply test_signal(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) -> Reply {
    auto sent = brief::test_signal_at(root, brief::routines::source_root(), brief::routines::real_script_runner());
    if (!sent) return std::unexpected(std::move(sent.error()));
    return Json(*sent);
  });
}

Reply store_resend_key(Call& call) {
  // Does not go through with_root, since the key belongs to no vault: the command works without a
  // corpus state or a default root. The argument is still read before the gate, as in the other
  // commands.
  auto value = call.arg<std::string>("value");
  if (!value) return std::unexpected(std::move(value.error()));
  if (!brief_development_build()) return development_only();
#ifdef VELKIN_BRIEF_BODIES
  base::Status stored = platform::keyring::set(platform::keyring::kOrletResendApiKey, *value, secret_store_of(call));
  // Done before the result is checked, so the failure return passes through it as well.
  std::fill(value->begin(), value->end(), '\0');
  if (!stored) return std::unexpected(std::move(stored.error()));
  return Json(nullptr);
#else
  return development_only();
#endif
}

Reply remove_resend_key(Call& call) {
  // With no argument to read, the gate is the first step.
  if (!brief_development_build()) return development_only();
#ifdef VELKIN_BRIEF_BODIES
  // Removes the item under the same key constant that store_resend_key writes, and from the store
  // chosen by the same secret_store_of rule, so the two commands stay a pair.
  base::Status removed = secret_store_of(call).remove(platform::keyring::kOrletResendApiKey);
  if (!removed) return std::unexpected(std::move(removed.error()));
  return Json(nullptr);
#else
  (void)call;
  return development_only();
#endif
}

// The older installation is only ever read, so retiring it changes nothing
// here: the vault simply stops relying on it once it holds its own files.
Reply retire_legacy(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) -> Reply {
    // The same reply as orlet_snapshot, so the caller gets the current state back without a second
    // call.
    return brief::to_json(brief::snapshot_at(root, brief::legacy_root()));
  });
}

Reply takeover(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) {
    return reply_of(brief::takeover_at(root));
  });
}

Reply import_legacy(Call& call) {
  return with_root(call, nothing, [](Call&, const std::filesystem::path& root, None) {
    // Takes the older installation's root as the source and the active vault as the destination.
    return reply_of(brief::import_legacy_at(root, brief::legacy_root()));
  });
}

}  // namespace

// The handlers take the Call itself and read their own arguments, so they are registered without
// handler(). The first eleven carry a worker-failure sentence and must be Async in the catalogue;
// the last five carry none and must not be, or add() refuses them.
void register_brief_commands(CommandTable& table) {
  // The braces are filled in by the dispatcher: a failure described as "timeout" is answered as
  // "Orlet worker failed (timeout)".
  const std::string worker = "Orlet worker failed ({})";
  table.add("orlet_snapshot", worker, snapshot);
  table.add("orlet_write_config", worker, write_config);
  table.add("orlet_write_watchlist", worker, write_watchlist);
  table.add("orlet_backfill_watchlist", "30-day refresh worker failed: {}", backfill_watchlist);
  table.add("orlet_brief_skill", worker, brief_skill);
  table.add("orlet_write_brief_skill", worker, write_brief_skill);
  table.add("orlet_write_pdf_palette", worker, write_pdf_palette);
  table.add("orlet_delivery_settings", worker, delivery_settings);
  table.add("orlet_write_delivery_settings", worker, write_delivery_settings);
  table.add("orlet_test_email", "email test worker failed ({})", test_email);
  table.add("orlet_test_signal", "signal test worker failed ({})", test_signal);
  table.add("orlet_store_resend_key", store_resend_key);
  table.add("orlet_remove_resend_key", remove_resend_key);
  table.add("orlet_retire_legacy", retire_legacy);
  table.add("orlet_takeover", takeover);
  table.add("orlet_import_legacy", import_legacy);
}

}  // namespace commands
