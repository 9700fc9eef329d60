#pragma once
// The listed items of one walk, in listing order (pinned first, newest
// first, then by id), read where they lie: a note the walk took unchanged
// from the persisted walk stays a record of the mapped file until someone
// asks for its whole listing record, so a warm walk of tens of thousands of
// notes builds no record per note. Only the notes a reply shows (a page of
// the listing, the top hits of a search) become full records.
//
// It reads as the vector of records it stands for: whoever iterates it, or
// takes it as a `const std::vector<NoteMeta>&`, gets every record, built
// once on first use (from any thread).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "store/index_file.h"
#include "store/note_meta.h"
#include "store/walk_cache.h"

namespace store {

class WalkNotes {
 public:
  // One listed item. `id` points into the record it stands for.
  struct Item {
    std::string_view id;
    std::int64_t updated_at = 0;
    std::uint32_t at = 0;  // in the owned records, or the persisted walk's record
    bool reused = false;   // a record of the persisted walk
    bool pinned = false;
    EntryKind kind = EntryKind::Note;
  };

  // An item in the walk's order, before sorting.
  struct Walked {
    std::uint32_t at = 0;
    bool reused = false;
  };

  WalkNotes();
  // The records the walk built (`owned`, with `owned_ids` the id -> path of
  // its notes), the records it took from `persisted`, all in walk order
  // (`walked`); sorted here.
  WalkNotes(std::vector<NoteMeta> owned, NoteIndex owned_ids, const std::vector<Walked>& walked,
            std::optional<WalkCacheView> persisted);
  // Records already in listing order (a listing made by hand).
  WalkNotes(std::vector<NoteMeta> records);
  WalkNotes(std::initializer_list<NoteMeta> records) : WalkNotes(std::vector<NoteMeta>(records)) {}
  WalkNotes(WalkNotes&&) noexcept;
  WalkNotes& operator=(WalkNotes&&) noexcept;
  ~WalkNotes();

  // ---- the items in place
  std::size_t count() const { return items_.size(); }
  const Item& item(std::size_t i) const { return items_[i]; }
  std::string_view title(std::size_t i) const;
  std::string_view folder_id(std::size_t i) const;
  // A note's vault-relative path; a board's or file's id.
  std::string_view rel(std::size_t i) const;
  // Item i's whole record.
  NoteMeta meta(std::size_t i) const;
  // For a note read from its record: its front-matter text and path, what
  // its cached text starts from.
  bool reused(std::size_t i) const { return items_[i].reused; }
  std::string_view frontmatter_text(std::size_t i) const;
  // For a note read from its record: the file the record was made from.
  std::optional<NoteFileKey> file_key(std::size_t i) const;
  // The last item in listing order with this id.
  std::optional<std::size_t> find(std::string_view id) const;
  // Every note's id -> path, as the walk decided them.
  NoteIndex note_index() const;
  // Whether any item is read from the persisted walk.
  bool any_reused() const { return reused_ > 0; }

  // ---- as the vector of records
  const std::vector<NoteMeta>& all() const;
  operator const std::vector<NoteMeta>&() const { return all(); }
  std::vector<NoteMeta>::const_iterator begin() const { return all().begin(); }
  std::vector<NoteMeta>::const_iterator end() const { return all().end(); }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const NoteMeta& operator[](std::size_t i) const { return all()[i]; }

 private:
  struct Lazy;
  std::vector<NoteMeta> owned_;
  NoteIndex owned_ids_;
  std::optional<WalkCacheView> persisted_;
  std::vector<Item> items_;
  std::size_t reused_ = 0;
  // Puts the items in listing order.
  void sort_items();
  // Built on first use, behind their own once-flags.
  std::unique_ptr<Lazy> lazy_;
};

}  // namespace store
