// The sort order of the contents list.
#include <cmath>

#include "model/FTPItem.h"

namespace tarn {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(Lower(a[i]));
    const auto cb = static_cast<unsigned char>(Lower(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CompareBytes(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

// Older first. A value that is not a number (only a damaged cache gives one)
// sorts before every other, so the order stays consistent.
int CompareDates(const OleDate& a, const OleDate& b) {
  const double x = a.TimeLine(), y = b.TimeLine();
  const bool xNan = std::isnan(x), yNan = std::isnan(y);
  if (xNan || yNan) return xNan == yNan ? 0 : (xNan ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}


}  // namespace

int CFTPItem::Compare(const CFTPItem& other, int key) const {
  if (key < 0 || key > 15) return 0;
  // Folders come first for keys 0-4 and last for the others.
  if (IsFolder() != other.IsFolder()) {
    const int folderFirst = IsFolder() ? -1 : 1;
    return key <= kDate ? folderFirst : -folderFirst;
  }
  const bool descending = key >= kColumnCount;
  const int column = key % kColumnCount;
  int result = 0;
  switch (column) {
    case kName: result = CompareNoCase(name_, other.name_); break;
    case kDescription: result = CompareNoCase(description_, other.description_); break;
    case kSize:
      result = size_ < other.size_ ? -1 : (size_ > other.size_ ? 1 : 0);
      if (result == 0)
        result = descending ? CompareNoCase(name_, other.name_) : CompareBytes(name_, other.name_);
      break;
    case kType:
      result = CompareNoCase(typeText_, other.typeText_);
      if (result == 0) result = CompareNoCase(name_, other.name_);
      break;
    case kDate:
      // Equal values of different status (a valid 0 against an invalid date)
      // are ordered by status, so the order stays a strict weak ordering.
      result = CompareDates(date_, other.date_);
      if (result == 0) result = Sign(static_cast<int>(date_.GetStatus()) -
                                     static_cast<int>(other.date_.GetStatus()));
      if (result == 0) result = CompareNoCase(name_, other.name_);
      break;
    case kPermissions: result = CompareNoCase(permissions_, other.permissions_); break;
    case kOwner: result = CompareNoCase(owner_, other.owner_); break;
    case kGroup: result = CompareNoCase(group_, other.group_); break;
  }
  return descending ? -result : result;
}

}  // namespace tarn
