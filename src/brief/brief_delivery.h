#pragma once
// The settings of the brief's two outside lanes, e-mail (through Resend) and
// Signal, kept as `recipients.json` and `signal.json` in the Orlet home where
// the runtime's delivery scripts read them; the Resend key lives only in the
// user's keyring (platform/keyring_secrets.h), never in these files or a
// reply, and never in a log. Also the key's migration out of the runtime's
// own secret store, and the two test deliveries.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "brief/brief_runtime.h"
#include "platform/secret_store.h"

namespace brief::routines {

// The one holder of the running brief scheduler; the shell registers its
// implementation. Stopping ends the child (terminate, a grace, then kill)
// and reports nothing.
class OrletSupervisor {
 public:
  virtual ~OrletSupervisor() = default;
  virtual void stop_child_process() = 0;
};

}  // namespace brief::routines

namespace brief {

struct OrletDeliverySettings {
  std::string emailFrom;
  std::vector<std::string> emailTo;
  std::string signalBot;
  std::string signalOwner;
  std::string signalOwnerUuid;
  bool resendKeyConfigured = false;
};
base::OrderedJson to_json(const OrletDeliverySettings& settings);
// The five string keys required ("missing field `emailTo`"), the flag
// optional and ignored.
base::Result<OrletDeliverySettings> delivery_settings_from_json(const base::OrderedJson& value);

inline constexpr std::string_view kRecipientsNote =
    "Managed by Velkin → Orlet → Configure. The Resend API key stays in the system keyring.";
inline constexpr std::string_view kSignalNote = "Managed by Velkin → Orlet → Configure. Numbers use E.164 format.";

// The address rule (display name and <address> allowed).
bool is_valid_email(std::string_view text);
// "+" then 8 to 15 digits, the first not 0.
bool is_e164(std::string_view text);

// Reads the two files of the vault's Orlet home; never fails.
OrletDeliverySettings delivery_settings_at(const std::filesystem::path& root, bool key_flag);

// Normalises, validates, writes both files, mirrors them, and stops the
// scheduler when a Signal field changed in a vault whose scheduler the
// application manages. `supervisor` may be null.
base::Result<OrletDeliverySettings> write_delivery_settings_at(const std::filesystem::path& root,
                                                               OrletDeliverySettings settings,
                                                               platform::SecretStore& keys,
                                                               brief::routines::OrletSupervisor* supervisor);

// Whether the keyring holds the Resend key after the call. While it holds
// none, asks the bundled runtime's `scripts/secret.ts get resend-orlet`
// (working folder the Orlet home, VELKIN_ORLET_HOME set, within the limit)
// and moves a key it prints into the keyring, then deletes the runtime's
// copy. Never a script of the vault. Every failure is silent (false).
inline constexpr std::chrono::seconds kSecretScriptLimit{30};
bool migrate_resend_key(const std::filesystem::path& root, platform::SecretStore& keys,
                        const base::Result<std::filesystem::path>& runtime,
                        const brief::routines::ScriptRunner& runner);

// The test deliveries: checks what the lane needs, then runs the bundled
// runtime's `scripts/velkin-scheduler.ts --test email|signal` within the
// limit (the key handed to that child alone, in RESEND_API_KEY). Answers a
// short sentence, or the reason it cannot.
inline constexpr std::chrono::seconds kTestDeliveryLimit{90};
base::Result<std::string> test_email_at(const std::filesystem::path& root, platform::SecretStore& keys,
                                        const base::Result<std::filesystem::path>& runtime,
                                        const brief::routines::ScriptRunner& runner);
base::Result<std::string> test_signal_at(const std::filesystem::path& root,
                                         const base::Result<std::filesystem::path>& runtime,
                                         const brief::routines::ScriptRunner& runner);

}  // namespace brief
