// What the contents list's sort keys compare of an entry, as plain values
// and views, so the entries and a snapshot of them sort by one rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/OleDate.h"

namespace tarn {

struct SortFields {
  bool folder = false;
  std::string_view name;
  // The text of the key's column (Description, Type, Permissions, Owner or
  // Group). Texts at the same address are equal without comparing them.
  const std::string* text = nullptr;
  uint64_t size = 0;
  // OleDate::TimeLine and the date's status.
  double date = 0;
  OleDate::Status dateStatus = OleDate::Status::Valid;
};

// -1, 0 or 1 for sort key 0-15 (0-7 ascend by a column, 8-15 descend by
// column key - 8); any other key gives 0. Folders come first for the keys
// of Name to Date and last for the others.
int CompareSortFields(const SortFields& a, const SortFields& b, int key);

// -1, 0 or 1: names and texts ignoring the case of ASCII letters, and
// names byte for byte; a text is before the longer texts it begins.
int CompareNoCase(std::string_view a, std::string_view b);
int CompareBytes(std::string_view a, std::string_view b);

}  // namespace tarn
