#pragma once
// Opening further roots beside the active vault: a linked folder (a plain
// folder of notes, recorded in corpus.json and opened by the relaunched
// application) and a connected vault (another contract vault, recorded in
// its own marker and in corpus.json and opened at once, read-only when its
// contract version lies outside the writable range).
//
// Both operations hold VAULT_CONFIG_LOCK from their first step to their
// last and answer true when the folder is (now) linked, false when the
// picker was cancelled, or a sentence.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "store/corpus_store.h"
#include "vault/vault_host.h"

namespace vault {

inline constexpr std::string_view kAddFolderTitle = "Add a folder to velkin";
inline constexpr std::string_view kConnectVaultTitle = "Link another Velkin vault";
inline constexpr std::string_view kNotAFolder = "That isn't a folder.";

// The id of a linked folder named `name` (its last path component; none when
// it has none or is not UTF-8): ASCII letters lower-cased, digits kept, every
// other character "-", runs of "-" folded, "-" trimmed, "folder" when empty;
// "default" and `taken` ids get "-2", "-3", … until free.
std::string linked_folder_id(const std::optional<std::string>& name, const std::vector<std::string>& taken);

// A granted `path` or the picked folder, once a directory and not a
// privileged one and every window has saved, is appended to the linked
// folders of corpus.json and the application relaunched. A folder that
// already is the vault, a connected vault or a linked folder answers true
// and nothing is written or relaunched.
base::Result<bool> corpus_add_folder_blocking(const VaultHost& host, const std::optional<std::filesystem::path>& path);

// A granted `path` or the picked folder, after its marker is mended, must be
// a contract vault; unless read-only, this application is recorded once in
// its marker's "apps" (under the marker's lock file; an existing entry stays
// byte for byte). It is opened, walked, recorded as a connected vault
// ("chats+inbox", or "read-only" for a contract version outside the writable
// range) and mounted. No save handshake: the active vault stays.
base::Result<bool> corpus_connect_brain_blocking(const VaultHost& host,
                                                 const std::optional<std::filesystem::path>& path);

// Registers an opened, walked connected vault under `root_id` with its
// read-only state and gives it a watcher and a scope entry; a root of that
// id already open only takes the read-only state (the store is dropped).
// Then velkin:corpus-changed. A privileged folder is refused first
// (reject_privileged_folder). Errors: "corpus lock poisoned", "corpus root
// unavailable: {}", "invalid corpus root id: {}", "duplicate corpus root id: {}".
base::Status mount_connected_brain(const VaultHost& host, const std::string& root_id,
                                   const std::filesystem::path& folder, bool read_only, store::CorpusStore store);

}  // namespace vault
