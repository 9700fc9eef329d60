/*
 * Creates, replaces and moves the Markdown files of chats. Both changing functions pass the same
 * gates in the same order: the root must be writable, the slug valid and the relative path
 * allowed, and only then is a handle on the root opened and the targets found from it. A write
 * hands its read, check and apply steps to store::guarded_edit, while a move looks for a free name
 * in the bucket under the lock of the source chat. The first failure ends the call with its own
 * sentence.
 */
#include "vault/chats.h"
#include "base/json.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/atomic_write.h"
#include "platform/lock_file.h"
#include "store/guarded_edit.h"
#include "store/paths.h"
#include "store/revision.h"
#include "vault/chats_front_matter.h"
#include "vault/contract_io.h"

namespace vault {
namespace fs = std::filesystem;

namespace {

// A bucket that somehow holds this many copies of one slug is not worth
// searching further.
constexpr int kMaxBucketNames = 10000;

bool slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

// Bytes and characters count the same here, because slug_char admits only ASCII: 80 letters pass,
// 81 fail. Neither "." nor "/" is admitted, so a slug that passed cannot leave the chats folder or
// name a subfolder once chat_rel builds a path from it. Capitals are refused, not lowered.
base::Result<std::string> validate_slug(std::string_view slug) {
  bool ok = !slug.empty() && slug.size() <= kMaxSlugBytes;
  for (char c : slug) ok = ok && slug_char(c);
  if (!ok) return base::fail(fmt::format("unsafe chat slug: {}", store::quoted_literal(slug)));
  return std::string(slug);
}

// Does not check the slug itself, so validate_slug has to come first.
std::string chat_rel(std::string_view slug) {
  return fmt::format("chats/{}.md", slug);
}

// Everything but Archive maps to "trash", so a new ChatBucket value needs its own branch here.
std::string_view bucket_name(ChatBucket bucket) {
  return bucket == ChatBucket::Archive ? "archive" : "trash";
}

base::OrderedJson to_json(const ContentsRevision& reply) {
  base::OrderedJson out = base::OrderedJson::object();
  out["contents"] = reply.contents;
  out["revision"] = reply.revision;
  return out;
}

base::Result<std::string> write_chat(const ContractEnv& env, std::string_view root, std::string_view slug,
                                     std::string_view contents, const std::optional<std::string>& expected_revision) {
  auto base_root = writable_root(env, root);
  if (!base_root) return base::fail(std::move(base_root.error()));
  if (auto ok = validate_slug(slug); !ok) return base::fail(std::move(ok.error()));
  const std::string rel = chat_rel(slug);
  if (auto allowed = check_writable_rel(rel); !allowed) return base::fail(std::move(allowed.error()));

  // One handle on the root for the whole change: every step below finds its
  // place from it again, so a folder swapped for a link meanwhile is refused
  // instead of followed.
  auto dir = platform::files::RootDir::open(*base_root);
  if (!dir) return base::fail(std::move(dir.error()));
  auto chats = writable_target(*dir, "chats");
  if (!chats) return base::fail(std::move(chats.error()));
  if (auto made = create_folder(*chats); !made) return base::fail(std::move(made.error()));
  // Resolved after the folder exists, so a `chats` that is a link is refused.
  auto target = writable_target(*dir, rel);
  if (!target) return base::fail(std::move(target.error()));

  // The check and apply steps capture the arguments by reference, so `steps` must not outlive this
  // call.
  store::EditSteps steps;
  steps.read = [](const platform::files::BeneathPath& place) -> base::Outcome<store::Found> {
    auto existing = read_vault_file(place);
    // Only a failed read ends the edit here. An absent file passes on as an empty Found, which the
    // check step takes as a new chat.
    if (!existing) return base::fail(fmt::format("read existing chat: {}", existing.error()));
    return std::move(*existing);
  };
  // A new chat never replaces one that exists; a chat edit quotes the
  // revision it read.
  steps.check = [&](const store::Found& existing) -> base::Outcome<void> {
    if (!existing) {
      if (expected_revision) return base::fail(fmt::format("chat no longer exists: {}", slug));
      return {};
    }
    if (!expected_revision) {
      return base::fail(fmt::format("chat already exists: {}; choose another title instead of replacing it", slug));
    }
    // Tested before the encoding, so a caller with a stale revision hears about that first.
    if (auto fresh = store::verify_revision(*expected_revision, *existing); !fresh) return fresh;
    if (!base::is_valid_utf8(*existing)) return base::fail(fmt::format("existing chat is not valid UTF-8: {}", slug));
    return {};
  };
  // A chat that once held secure-note context must stay marked, or its text
  // could later be sent to a remote model.
  steps.apply = [&](store::Found& existing) -> base::Outcome<store::Change> {
    // A new chat, or a text that already carries the mark, is stored as given. If the current file
    // is marked and the new text is just "Hi", the stored text is a front matter block with the
    // mark, followed by "Hi".
    if (existing && has_secure_context(*existing) && !has_secure_context(contents)) {
      return store::Change::replace(force_secure_context(contents));
    }
    return store::Change::replace(std::string(contents));
  };
  steps.temp_prefix = platform::files::kTavrinPrefix;
  auto edited = store::guarded_edit(*target, *env.clock, steps);
  if (!edited) return base::fail(std::move(edited.error().sentence));
  edited->lock.release();
  // The root's path may hold bytes that are not UTF-8, so the answer is text for display and can
  // differ from the real path.
  return base::to_valid_utf8(target->absolute().string());
}

base::Result<std::string> move_chat(const ContractEnv& env, std::string_view root, std::string_view slug,
                                    ChatBucket bucket) {
  auto base_root = writable_root(env, root);
  if (!base_root) return base::fail(std::move(base_root.error()));
  if (auto ok = validate_slug(slug); !ok) return base::fail(std::move(ok.error()));
  const std::string_view bucket_dir = bucket_name(bucket);
  const std::string rel = chat_rel(slug);
  if (auto allowed = check_writable_rel(rel); !allowed) return base::fail(std::move(allowed.error()));
  const std::string bucket_rel = fmt::format("chats/{}", bucket_dir);
  if (auto allowed = check_writable_rel(fmt::format("{}/{}.md", bucket_rel, slug)); !allowed) {
    return base::fail(std::move(allowed.error()));
  }

  auto dir = platform::files::RootDir::open(*base_root);
  if (!dir) return base::fail(std::move(dir.error()));
  auto source = writable_target(*dir, rel);
  if (!source) return base::fail(std::move(source.error()));
  // Tested before the bucket folder is made, so a wrong slug does not leave a new, empty bucket
  // behind.
  if (!path_exists(*source)) return base::fail(fmt::format("chat not found: {}", slug));
  auto folder = writable_target(*dir, bucket_rel);
  if (!folder) return base::fail(std::move(folder.error()));
  if (auto made = create_folder(*folder); !made) return base::fail(std::move(made.error()));
  // Resolved again now that the folder exists; only a refusal matters, the target itself is not
  // kept.
  if (auto checked = writable_target(*dir, bucket_rel); !checked) return base::fail(std::move(checked.error()));

  return platform::files::with_file_lock(
      *source,
      [&]() -> base::Result<std::string> {
        for (int n = 1; n <= kMaxBucketNames; ++n) {
          // With "plan.md" and "plan-2.md" already in the trash, n reaches 3 and the answer is
          // "chats/trash/plan-3.md". The number is added after the slug check, so the stem may
          // exceed kMaxSlugBytes.
          std::string name = n == 1 ? fmt::format("{}.md", slug) : fmt::format("{}-{}.md", slug, n);
          std::string dest_rel = fmt::format("{}/{}", bucket_rel, name);
          // Anything at the name, a link included, counts as taken.
          if (auto at = folder->child(name); at && metadata_readable(*at)) continue;
          auto dest = writable_target(*dir, dest_rel);
          if (!dest) return base::fail(std::move(dest.error()));
          auto moved = platform::files::rename_noreplace(*source, *dest);
          if (!moved) return base::fail(std::move(moved.error()));
          // Any other outcome means the name was taken after the test above, and the loop tries
          // the next number. A system error has already ended the search.
          if (*moved == platform::files::RenameOutcome::renamed) return dest_rel;
        }
        return base::fail(fmt::format("no free name for {} in {}", rel, bucket_rel));
      },
      *env.clock);
}

}  // namespace vault
