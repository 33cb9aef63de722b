// The sort order of the contents list.
#include <cmath>

#include "model/FTPItem.h"
#include "model/SortFields.h"

namespace tarn {
namespace {

// Maps any int to -1, 0 or 1, so results from std::string::compare of any magnitude fit the
// three-way result.
int Sign(int v) { return (v > 0) - (v < 0); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Two entries that point at the same string compare equal without reading it.
int CompareTexts(const std::string* a, const std::string* b) { return a == b ? 0 : CompareNoCase(*a, *b); }

// Older first. A value that is not a number (only a damaged cache gives one)
// sorts before every other, so the order stays consistent.
int CompareDates(double x, double y) {
  const bool xNan = std::isnan(x), yNan = std::isnan(y);
  if (xNan || yNan) return xNan == yNan ? 0 : (xNan ? -1 : 1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

const SharedText kNoText;

}  // namespace

// Only ASCII letters are folded, and bytes compare as unsigned, so bytes of 0x80 and above sort
// after all ASCII. When one name is a prefix of the other, the shorter comes first: "abc" against
// "ABCD" gives -1.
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

int CompareSortFields(const SortFields& a, const SortFields& b, int key) {
  // Keys outside 0..15 make every pair equal.
  if (key < 0 || key > 15) return 0;
  if (a.folder != b.folder) {
    const int folderFirst = a.folder ? -1 : 1;
    // A folder gets -1 for keys up to kDate and +1 above. This return comes before the negation at
    // the end, so a descending key does not flip it.
    return key <= CFTPItem::kDate ? folderFirst : -folderFirst;
  }
  const bool descending = key >= CFTPItem::kColumnCount;
  int result = 0;
  switch (key % CFTPItem::kColumnCount) {
    case CFTPItem::kName: result = CompareNoCase(a.name, b.name); break;
    case CFTPItem::kSize:
      result = a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
      // Equal sizes fall back to names: exact bytes when ascending, case-insensitive (then
      // negated) when descending.
      if (result == 0) result = descending ? CompareNoCase(a.name, b.name) : CompareBytes(a.name, b.name);
      break;
    case CFTPItem::kType:
      result = CompareTexts(a.text, b.text);
      if (result == 0) result = CompareNoCase(a.name, b.name);
      break;
    case CFTPItem::kDate:
      // Equal values of different status (a valid 0 against an invalid date)
      // are ordered by status, so the order stays a strict weak ordering.
      result = CompareDates(a.date, b.date);
      if (result == 0) result = Sign(static_cast<int>(a.dateStatus) - static_cast<int>(b.dateStatus));
      if (result == 0) result = CompareNoCase(a.name, b.name);
      break;
    // The remaining columns compare only their text, so entries with equal text tie, with no name
    // fallback.
    default: result = CompareTexts(a.text, b.text); break;
  }
  // Negating also reverses the name tie-breaks of the column.
  return descending ? -result : result;
}

const SharedText& CFTPItem::SortText(int column) const {
  switch (column) {
    // kNoText is a static empty text, so the returned reference stays valid for entries without
    // extras.
    case kDescription: return extras_ ? extras_->description : kNoText;
    case kType: return typeText_;
    case kPermissions: return Attributes().permissions;
    case kOwner: return Attributes().owner;
    case kGroup: return Attributes().group;
    default: return kNoText;
  }
}

SortFields CFTPItem::SortFieldsFor(int key) const {
  const int column = key % kColumnCount;
  SortFields fields;
  fields.folder = IsFolder();
  fields.name = name_;
  fields.text = &SortText(column).str();
  fields.size = size_;
  // date and dateStatus are filled only for the date column; other keys never read them.
  if (column == kDate) {
    fields.date = date_.TimeLine();
    fields.dateStatus = date_.GetStatus();
  }
  return fields;
}

int CFTPItem::Compare(const CFTPItem& other, int key) const {
  if (key < 0 || key > 15) return 0;
  return CompareSortFields(SortFieldsFor(key), other.SortFieldsFor(key), key);
}

}  // namespace tarn
