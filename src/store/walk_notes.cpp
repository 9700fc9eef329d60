#include "store/walk_notes.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace store {

struct WalkNotes::Lazy {
  std::once_flag records_once;
  std::vector<NoteMeta> records;
  // Open addressing over the items: slot -> item + 1 (0: free).
  std::once_flag table_once;
  std::vector<std::uint32_t> table;
};

namespace {

// Eight bytes of `id` from `from` on, zero past its end, as one number whose
// order is theirs: where two ids' numbers differ, the ids are in the same
// order (a shorter id padded with zeros sorts before a longer one it
// starts, as it should); where they are equal the ids are compared whole.
std::uint64_t id_word(std::string_view id, std::size_t from) {
  unsigned char bytes[8] = {};
  if (from < id.size()) std::memcpy(bytes, id.data() + from, std::min<std::size_t>(8, id.size() - from));
  std::uint64_t word = 0;
  for (unsigned char b : bytes) word = word << 8 | b;
  return word;
}

// An item's place in the listing (pinned first, then the latest update
// first, then by id), with the first sixteen bytes of its id at hand: a
// large vault's notes often share a modification time and their ids the
// first eight bytes (a ULID's time), so most comparisons are decided on the
// second word without reaching the ids themselves.
struct SortKey {
  std::int64_t updated_at;
  std::uint64_t id0;
  std::uint64_t id1;
  std::uint32_t item;
  bool pinned;
};

}  // namespace

void WalkNotes::sort_items() {
  std::vector<SortKey> keys;
  keys.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const Item& item = items_[i];
    keys.push_back(SortKey{item.updated_at, id_word(item.id, 0), id_word(item.id, 8), static_cast<std::uint32_t>(i),
                           item.pinned});
  }
  // Stable: items that compare equal keep their walk order.
  std::stable_sort(keys.begin(), keys.end(), [this](const SortKey& a, const SortKey& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.updated_at != b.updated_at) return a.updated_at > b.updated_at;
    if (a.id0 != b.id0) return a.id0 < b.id0;
    if (a.id1 != b.id1) return a.id1 < b.id1;
    return items_[a.item].id < items_[b.item].id;
  });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (const SortKey& key : keys) sorted.push_back(items_[key.item]);
  items_ = std::move(sorted);
}

WalkNotes::WalkNotes() : lazy_(std::make_unique<Lazy>()) {}
WalkNotes::WalkNotes(WalkNotes&&) noexcept = default;
WalkNotes& WalkNotes::operator=(WalkNotes&&) noexcept = default;
WalkNotes::~WalkNotes() = default;

WalkNotes::WalkNotes(std::vector<NoteMeta> records) : owned_(std::move(records)), lazy_(std::make_unique<Lazy>()) {
  items_.reserve(owned_.size());
  for (std::size_t i = 0; i < owned_.size(); ++i) {
    const NoteMeta& meta = owned_[i];
    items_.push_back(Item{.id = meta.id,
                          .updated_at = meta.updated_at,
                          .at = static_cast<std::uint32_t>(i),
                          .reused = false,
                          .pinned = meta.pinned,
                          .kind = meta.kind});
  }
}

WalkNotes::WalkNotes(std::vector<NoteMeta> owned, NoteIndex owned_ids, const std::vector<Walked>& walked,
                     std::optional<WalkCacheView> persisted)
    : owned_(std::move(owned)),
      owned_ids_(std::move(owned_ids)),
      persisted_(std::move(persisted)),
      lazy_(std::make_unique<Lazy>()) {
  items_.reserve(walked.size());
  for (const Walked& w : walked) {
    Item item;
    item.at = w.at;
    item.reused = w.reused;
    if (w.reused) {
      const WalkCacheRecord record = (*persisted_)[w.at];
      item.id = record.id();
      item.updated_at = record.updated_at();
      item.pinned = record.pinned();
      item.kind = EntryKind::Note;
      ++reused_;
    } else {
      const NoteMeta& meta = owned_[w.at];
      item.id = meta.id;
      item.updated_at = meta.updated_at;
      item.pinned = meta.pinned;
      item.kind = meta.kind;
    }
    items_.push_back(item);
  }
  sort_items();
  if (reused_ == 0) {
    // Every record is built already: they are put in listing order once,
    // and serve as the vector themselves.
    std::vector<NoteMeta> sorted;
    sorted.reserve(owned_.size());
    for (Item& item : items_) {
      sorted.push_back(std::move(owned_[item.at]));
      item.at = static_cast<std::uint32_t>(sorted.size() - 1);
      item.id = sorted.back().id;
    }
    owned_ = std::move(sorted);
  }
}

std::string_view WalkNotes::title(std::size_t i) const {
  const Item& item = items_[i];
  return item.reused ? (*persisted_)[item.at].title() : std::string_view(owned_[item.at].title);
}

std::string_view WalkNotes::folder_id(std::size_t i) const {
  const Item& item = items_[i];
  return item.reused ? (*persisted_)[item.at].folder_id() : std::string_view(owned_[item.at].folder_id);
}

std::string_view WalkNotes::rel(std::size_t i) const {
  const Item& item = items_[i];
  if (item.reused) return (*persisted_)[item.at].rel();
  if (item.kind != EntryKind::Note) return item.id;
  auto found = owned_ids_.find(owned_[item.at].id);
  return found == owned_ids_.end() ? std::string_view() : std::string_view(found->second);
}

std::string_view WalkNotes::frontmatter_text(std::size_t i) const {
  const Item& item = items_[i];
  return item.reused ? (*persisted_)[item.at].frontmatter_text() : std::string_view();
}

std::optional<NoteFileKey> WalkNotes::file_key(std::size_t i) const {
  const Item& item = items_[i];
  if (!item.reused) return std::nullopt;
  return (*persisted_)[item.at].key();
}

NoteMeta WalkNotes::meta(std::size_t i) const {
  const Item& item = items_[i];
  return item.reused ? (*persisted_)[item.at].meta() : owned_[item.at];
}

std::optional<std::size_t> WalkNotes::find(std::string_view id) const {
  if (items_.empty()) return std::nullopt;
  const std::size_t mask = std::bit_ceil(items_.size() * 2) - 1;
  std::call_once(lazy_->table_once, [&] {
    std::vector<std::uint32_t>& table = lazy_->table;
    table.assign(mask + 1, 0);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      std::size_t slot = std::hash<std::string_view>{}(items_[i].id) & mask;
      // A later item with the same id takes the earlier one's place.
      while (table[slot] != 0 && items_[table[slot] - 1].id != items_[i].id) slot = (slot + 1) & mask;
      table[slot] = static_cast<std::uint32_t>(i + 1);
    }
  });
  const std::vector<std::uint32_t>& table = lazy_->table;
  for (std::size_t slot = std::hash<std::string_view>{}(id) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    if (items_[table[slot] - 1].id == id) return table[slot] - 1;
  }
  return std::nullopt;
}

NoteIndex WalkNotes::note_index() const {
  NoteIndex out = owned_ids_;
  out.reserve(owned_ids_.size() + reused_);
  for (const Item& item : items_) {
    if (!item.reused) continue;
    const WalkCacheRecord record = (*persisted_)[item.at];
    out.emplace(std::string(record.id()), std::string(record.rel()));
  }
  return out;
}

const std::vector<NoteMeta>& WalkNotes::all() const {
  if (reused_ == 0) return owned_;
  std::call_once(lazy_->records_once, [&] {
    std::vector<NoteMeta>& records = lazy_->records;
    records.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) records.push_back(meta(i));
  });
  return lazy_->records;
}

}  // namespace store
