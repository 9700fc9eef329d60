/*
 * Keeps the settings for delivering briefs by e-mail and Signal, and sends test deliveries through
 * a script. Addresses and numbers live in two JSON files in the vault, while the Resend key stays
 * in the secret store and shows in the settings only as a flag. Saving trims and validates
 * everything, compares with what is on disk, writes both files and mirrors them, and then stops
 * the supervisor's child process if the Signal values changed. The test functions read the saved
 * files again, so new settings have to be written before they can be tested. Scripts run through
 * the ScriptRunner the caller passes in.
 */
#include "brief/brief_delivery.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "brief/brief_config.h"
#include "brief/brief_files.h"
#include "brief/brief_json.h"
#include "platform/keyring_secrets.h"
#include "platform/path_ops.h"

namespace brief {

namespace {

constexpr std::string_view kRecipientsRel = ".velkin/orlet/recipients.json";
constexpr std::string_view kSignalRel = ".velkin/orlet/signal.json";
constexpr std::string_view kManagedRel = ".velkin/routines/velkin-managed.json";

std::string trimmed(std::string_view text) { return std::string(base::trim(text)); }

// Walks by code point rather than by byte, so white space outside ASCII can be recognised as well.
bool has_whitespace(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (base::is_whitespace(base::next_code_point(text, pos))) return true;
  }
  return false;
}

// An absent file, a value that is not an object, a missing key and a value that is not text all
// give an empty string. Settings therefore still load from a damaged file, with the affected
// members blank.
std::string string_member(const std::optional<base::Json>& file, const char* key) {
  if (!file || !file->is_object()) return std::string();
  auto it = file->find(key);
  if (it == file->end() || !it->is_string()) return std::string();
  return trimmed(it->get_ref<const std::string&>());
}

std::optional<base::Json> home_json(const std::filesystem::path& root, std::string_view rel) {
  auto vault = open_vault(root);
  if (!vault) return std::nullopt;
  auto at = place(*vault, rel);
  if (!at) return std::nullopt;
  return read_json_file(*at);
}

base::Status write_home_json(const platform::files::RootDir& vault, std::string_view rel,
                             const base::OrderedJson& value) {
  auto at = place(vault, rel);
  if (!at) return base::fail("invalid path: " + std::string(rel));
  // The absolute path is used only for the wording of an encoding failure; the write itself goes
  // through the place beneath the vault.
  auto bytes = json::pretty_bytes(value, at->absolute());
  if (!bytes) return base::fail(std::move(bytes.error()));
  return files::write_atomic(*at, *bytes);
}

bool key_present(platform::SecretStore& keys) {
  return platform::keyring::get(platform::keyring::kOrletResendApiKey, keys).has_value();
}

}  // namespace

base::OrderedJson to_json(const OrletDeliverySettings& s) {
  base::OrderedJson out = base::OrderedJson::object();
  out["emailFrom"] = s.emailFrom;
  out["emailTo"] = s.emailTo;
  out["signalBot"] = s.signalBot;
  out["signalOwner"] = s.signalOwner;
  out["signalOwnerUuid"] = s.signalOwnerUuid;
  out["resendKeyConfigured"] = s.resendKeyConfigured;
  return out;
}

base::Result<OrletDeliverySettings> delivery_settings_from_json(const base::OrderedJson& value) {
  if (!value.is_object()) return base::fail(json::invalid_type(value, "struct OrletDeliverySettings"));
  json::Fields<base::OrderedJson> f(value);
  OrletDeliverySettings s;
  auto from = f.required<std::string>("emailFrom");
  if (!from) return base::fail(std::move(from.error()));
  auto to = f.required<std::vector<std::string>>("emailTo");
  if (!to) return base::fail(std::move(to.error()));
  auto bot = f.required<std::string>("signalBot");
  if (!bot) return base::fail(std::move(bot.error()));
  auto owner = f.required<std::string>("signalOwner");
  if (!owner) return base::fail(std::move(owner.error()));
  auto uuid = f.required<std::string>("signalOwnerUuid");
  if (!uuid) return base::fail(std::move(uuid.error()));
  // The flag is checked for its type but not copied into the result. Whether a key exists is
  // decided by the secret store, not by the sender of this JSON.
  auto flag = f.optional<bool>("resendKeyConfigured");
  if (!flag) return base::fail(std::move(flag.error()));
  s.emailFrom = std::move(*from);
  s.emailTo = std::move(*to);
  s.signalBot = std::move(*bot);
  s.signalOwner = std::move(*owner);
  s.signalOwnerUuid = std::move(*uuid);
  return s;
}

// A check of the rough form only. It accepts a bare address or one in angle brackets after a
// display name, and needs text before the "@" and a dot in the domain that is neither its first
// character nor the last of the address.
bool is_valid_email(std::string_view text) {
  std::string_view candidate = base::trim(text);
  if (std::size_t open = candidate.rfind('<'); open != std::string_view::npos && candidate.ends_with('>') &&
                                              candidate.size() - 1 > open) {
    // Cuts out what stands between the brackets: for "X <abc>" the "<" is at 2 and the size is 7,
    // so 7 - 2 - 2 = 3 characters are taken from position 3.
    candidate = base::trim(candidate.substr(open + 1, candidate.size() - open - 2));
  }
  // The 254-byte limit applies to the address without its display name; the caller sets a wider
  // limit for the whole sender text.
  if (candidate.size() > 254 || has_whitespace(candidate)) return false;
  std::size_t at = candidate.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view domain = candidate.substr(at + 1);
  return domain.find('.') != std::string_view::npos && !domain.starts_with('.') && !candidate.ends_with('.');
}

// The length counts the plus sign, so 8 to 15 digits are allowed and the first may not be 0.
// Spaces and hyphens are refused, and callers trim beforehand.
bool is_e164(std::string_view text) {
  if (text.size() < 9 || text.size() > 16 || text[0] != '+' || text[1] < '1' || text[1] > '9') return false;
  for (char c : text.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Never fails: whatever cannot be read stays empty. `key_flag` is passed through as given, which
// lets callers that do not need it skip the secret store.
OrletDeliverySettings delivery_settings_at(const std::filesystem::path& root, bool key_flag) {
  OrletDeliverySettings s;
  auto recipients = home_json(root, kRecipientsRel);
  s.emailFrom = string_member(recipients, "from");
  if (recipients && recipients->is_object()) {
    if (auto to = recipients->find("to"); to != recipients->end()) {
      // `to` may be a list or a single text. In a list, entries that are not text or are blank are
      // skipped, so one bad entry does not lose the others.
      if (to->is_array()) {
        for (const base::Json& item : *to) {
          if (!item.is_string()) continue;
          std::string one = trimmed(item.get_ref<const std::string&>());
          if (!one.empty()) s.emailTo.push_back(std::move(one));
        }
      } else if (to->is_string()) {
        s.emailTo.push_back(trimmed(to->get_ref<const std::string&>()));
      }
    }
  }
  auto signal = home_json(root, kSignalRel);
  s.signalBot = string_member(signal, "bot");
  s.signalOwner = string_member(signal, "owner");
  s.signalOwnerUuid = string_member(signal, "ownerUuid");
  s.resendKeyConfigured = key_flag;
  return s;
}

base::Result<OrletDeliverySettings> write_delivery_settings_at(const std::filesystem::path& root,
                                                               OrletDeliverySettings s, platform::SecretStore& keys,
                                                               brief::routines::OrletSupervisor* supervisor) {
  // Trimming comes first, so that the checks, the comparison and the files all work on the same
  // values.
  s.emailFrom = trimmed(s.emailFrom);
  s.signalBot = trimmed(s.signalBot);
  s.signalOwner = trimmed(s.signalOwner);
  s.signalOwnerUuid = trimmed(s.signalOwnerUuid);
  std::vector<std::string> to;
  for (const std::string& one : s.emailTo) {
    std::string t = trimmed(one);
    if (!t.empty()) to.push_back(std::move(t));
  }
  s.emailTo = std::move(to);

  // An empty sender is allowed and means not configured; the same goes for the numbers below and
  // for an empty recipient list. The limit of 320 bytes covers the display name too.
  if (!s.emailFrom.empty() && (s.emailFrom.size() > 320 || !is_valid_email(s.emailFrom))) {
    return base::fail(std::string("Enter a valid Resend sender address"));
  }
  if (s.emailTo.size() > 20 || !std::all_of(s.emailTo.begin(), s.emailTo.end(), [](const std::string& a) {
        return is_valid_email(a);
      })) {
    return base::fail(std::string("Enter valid recipient email addresses"));
  }
  if (!s.signalBot.empty() && !is_e164(s.signalBot)) {
    return base::fail(fmt::format("{} must use E.164 format, such as +14075551234", "Signal bot"));
  }
  if (!s.signalOwner.empty() && !is_e164(s.signalOwner)) {
    return base::fail(fmt::format("{} must use E.164 format, such as +14075551234", "Signal owner"));
  }
  if (s.signalOwnerUuid.size() > 128 || base::has_control_character(s.signalOwnerUuid)) {
    return base::fail(std::string("Signal owner UUID is invalid"));
  }

  // Has to be read before the files are written, or the comparison would find the new values on
  // both sides. The old values come back trimmed, so a difference in outer blanks alone is no
  // change.
  OrletDeliverySettings current = delivery_settings_at(root, key_present(keys));
  const bool signal_changed = current.signalBot != s.signalBot || current.signalOwner != s.signalOwner ||
                              current.signalOwnerUuid != s.signalOwnerUuid;

  // Reached only after all checks have passed, so rejected input leaves both files untouched.
  auto vault = platform::files::RootDir::open(root);
  if (!vault) return base::fail(std::move(vault.error()));
  base::OrderedJson recipients = base::OrderedJson::object();
  recipients["_note"] = kRecipientsNote;
  recipients["from"] = s.emailFrom;
  recipients["to"] = s.emailTo;
  if (auto wrote = write_home_json(*vault, kRecipientsRel, recipients); !wrote) return base::fail(wrote.error());
  base::OrderedJson signal = base::OrderedJson::object();
  signal["_note"] = kSignalNote;
  signal["bot"] = s.signalBot;
  signal["owner"] = s.signalOwner;
  signal["ownerUuid"] = s.signalOwnerUuid;
  if (auto wrote = write_home_json(*vault, kSignalRel, signal); !wrote) return base::fail(wrote.error());

  // Replaces whatever flag the caller sent with the state of the secret store.
  s.resendKeyConfigured = key_present(keys);
  brief::routines::mirror_shared_default("recipients.json", root / kRecipientsRel);
  brief::routines::mirror_shared_default("signal.json", root / kSignalRel);
  // Changing only the e-mail settings leaves the child process running. The supervisor may be
  // null, and the managed file must exist in the vault for the stop to happen.
  if (signal_changed && supervisor != nullptr && is_file(*vault, kManagedRel)) supervisor->stop_child_process();
  return s;
}

// Moves a key held by the secret script into the secret store. True means that the store holds a
// key afterwards, whether it was there before or has just been moved.
bool migrate_resend_key(const std::filesystem::path& root, platform::SecretStore& keys,
                        const base::Result<std::filesystem::path>& runtime,
                        const brief::routines::ScriptRunner& runner) {
  if (key_present(keys)) return true;
  if (!runtime) return false;
  const std::filesystem::path home = orlet_home(root);
  std::error_code ec;
  if (!platform::files::is_directory(home, ec)) return false;
  brief::routines::ScriptRun run;
  run.bun = brief::routines::find_bun();
  run.script = *runtime / "scripts" / "secret.ts";
  run.args = {"get", "resend-orlet"};
  run.env = {{"VELKIN_ORLET_HOME", home.string()}};
  run.working_dir = home;
  run.capture_out = true;
  run.limit = kSecretScriptLimit;
  auto got = runner(run);
  // The result is tested before its members are used. A timeout, a non-zero exit code or output
  // that is not UTF-8 ends the move with nothing stored and nothing deleted.
  if (!got || got->timed_out || got->exit_code != 0 || !base::is_valid_utf8(got->out)) return false;
  base::Status stored = platform::keyring::set(platform::keyring::kOrletResendApiKey, base::trim(got->out), keys);
  // The printed key is not kept a moment longer than needed.
  std::fill(got->out.begin(), got->out.end(), '\0');
  if (!stored) return false;
  // Deletes the script's copy only after the store has accepted the key; in the other order a
  // failed store would lose it. The result is ignored because the key is already in its new place,
  // and an old copy left behind does not undo that.
  run.args = {"delete", "resend-orlet"};
  run.capture_out = false;
  (void)runner(run);
  return true;
}

namespace {

// Shared by both test functions. `lane` goes to the script and also picks the wording of the
// failures, `extra` adds variables to the environment, and `done` is the sentence returned on
// success.
base::Result<std::string> run_test(const std::filesystem::path& root, const base::Result<std::filesystem::path>& runtime,
                                   const brief::routines::ScriptRunner& runner, std::string_view lane,
                                   brief::routines::env::Pairs extra, std::string_view done) {
  if (!runtime) return base::fail(runtime.error());
  brief::routines::ScriptRun run;
  run.bun = brief::routines::find_bun();
  run.script = *runtime / "scripts" / "velkin-scheduler.ts";
  run.args = {"--test", std::string(lane)};
  run.env = brief::routines::env::orlet_runtime_env(root);
  for (auto& pair : extra) run.env.push_back(std::move(pair));
  if (auto vault = open_vault(root)) {
    // The script's working folder may not exist yet in a new vault. The result is not checked
    // here; a run that cannot start is reported below.
    if (auto home = place(*vault, kOrletHomeRel)) (void)platform::files::create_folders(*home);
  }
  run.working_dir = orlet_home(root);
  run.limit = kTestDeliveryLimit;
  auto outcome = runner(run);
  // Three outcomes are told apart: the script did not start, it ran past the limit, or it ended
  // with an error code. The exit code is looked at only once a timeout is ruled out.
  if (!outcome) return base::fail(fmt::format("The test {} could not start: {}", lane == "email" ? "e-mail" : "message", outcome.error()));
  if (outcome->timed_out) return base::fail(fmt::format("The test {} took too long and was stopped.", lane == "email" ? "e-mail" : "message"));
  if (outcome->exit_code != 0) {
    return base::fail(fmt::format("The test {} was not sent. Orlet kept the detailed local log private in this vault.",
                                  lane == "email" ? "e-mail" : "message"));
  }
  return std::string(done);
}

}  // namespace

base::Result<std::string> test_email_at(const std::filesystem::path& root, platform::SecretStore& keys,
                                        const base::Result<std::filesystem::path>& runtime,
                                        const brief::routines::ScriptRunner& runner) {
  // The flag is passed as false because the key itself is fetched on the next line.
  OrletDeliverySettings s = delivery_settings_at(root, false);
  auto key = platform::keyring::get(platform::keyring::kOrletResendApiKey, keys);
  if (!key) return base::fail(std::string("Store a Resend API key before sending a test e-mail."));
  if (s.emailFrom.empty() || s.emailTo.empty()) {
    return base::fail(std::string("Enter a sender and at least one recipient before sending a test e-mail."));
  }
  // The key reaches the script through its environment and not as an argument.
  return run_test(root, runtime, runner, "email", {{"RESEND_API_KEY", std::move(*key)}},
                  "Test e-mail sent. Check the recipients' inboxes.");
}

base::Result<std::string> test_signal_at(const std::filesystem::path& root,
                                         const base::Result<std::filesystem::path>& runtime,
                                         const brief::routines::ScriptRunner& runner) {
  OrletDeliverySettings s = delivery_settings_at(root, false);
  // Both numbers are needed, while the owner's UUID may be empty. No extra variables are passed
  // for this lane.
  if (s.signalBot.empty() || s.signalOwner.empty()) {
    return base::fail(std::string("Enter the Signal bot and owner numbers before sending a test message."));
  }
  return run_test(root, runtime, runner, "signal", {}, "Test Signal message sent to the owner's number.");
}

}  // namespace brief
