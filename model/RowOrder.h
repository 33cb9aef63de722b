// The order of a folder's rows by one of the sixteen sort keys, worked out
// apart from the entries. The snapshot is taken on the thread that owns the
// entries; the sort may then run on any thread, as it reads only the
// snapshot: the keys it packed and the shared texts it holds. So a million
// rows sort without holding up the windows, and a listing that replaces the
// entries meanwhile frees nothing the sort reads.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/SharedText.h"

namespace tarn {

class CFTPItem;

class RowOrder {
 public:
  // An empty snapshot for about `rows` rows, taken one by one (Take), so a
  // large folder's may be taken a slice at a time.
  RowOrder(int key, size_t rows);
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

  // Adds the next row; its position is the count of rows taken before it.
  void Take(const CFTPItem& entry);
  size_t size() const { return rows_.size(); }

 private:
  // Each row packs what its key compares first into three numbers that
  // compare as the key does (the name's first bytes, folded to lower case
  // where the key ignores case), so nearly every comparison is of two
  // integers in one small block. Rows whose numbers are equal compare the
  // rest of their names, kept apart.
  struct Row {
    uint64_t first;
    uint64_t second;
    uint64_t third;
    uint32_t position;  // the top bit marks a folder
    uint32_t rest;      // in rests_, in units of 4 bytes: the name's length, then what the numbers left out
  };
  static constexpr uint32_t kFolderBit = 1u << 31;

  void RankTexts();
  int CompareRests(const Row& a, const Row& b) const;

  int key_;
  std::vector<Row> rows_;
  std::vector<uint32_t> rests_;
  std::vector<SharedText> texts_;
  std::unordered_set<const std::string*> held_;
  const std::string* lastHeld_ = nullptr;
};

}  // namespace tarn
