// The order of a folder's rows by one of the sixteen sort keys, worked out
// apart from the entries. The snapshot is taken on the thread that owns the
// entries; the sort may then run on any thread, as it reads only the
// snapshot: the names it copied and the shared texts it holds. So a million
// rows sort without holding up the windows, and a listing that replaces the
// entries meanwhile frees nothing the sort reads.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "model/SharedText.h"

namespace tarn {

class CFTPItem;

class RowOrder {
 public:
  RowOrder(const std::vector<CFTPItem*>& rows, int key);
  // The same for the entries of a folder, in their order.
  template <typename Entries>
  static RowOrder Of(const Entries& entries, int key) {
    std::vector<CFTPItem*> rows;
    rows.reserve(entries.size());
    for (const auto& entry : entries) rows.push_back(entry.get());
    return RowOrder(rows, key);
  }

  // Positions in the rows given, in sorted order; equal rows keep their
  // order. Empty when stop was requested before the sort ended. The
  // snapshot is used up.
  std::vector<uint32_t> Sort(const std::stop_token& stop);

  size_t size() const { return rows_.size(); }

 private:
  static constexpr uint32_t kInlineName = 16;
  // Kept small and whole, so the sort moves rows rather than chasing
  // pointers: a name of up to 16 bytes is kept in the row itself.
  struct Row {
    char name[kInlineName];
    union {
      uint64_t number;          // the size, or the bits of the date's time line
      const std::string* text;  // the column's text, held by texts_
    };
    uint32_t nameAt;  // in names_, for longer names
    uint32_t nameLength;
    uint32_t position;
    int8_t dateStatus;
    bool folder;
  };

  int key_;
  std::string names_;
  std::vector<Row> rows_;
  std::vector<SharedText> texts_;
};

}  // namespace tarn
