#include "model/RowOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "model/FTPItem.h"
#include "model/SortFields.h"

namespace tarn {
namespace {

struct Stopped {};

// How many comparisons run between two looks at the stop request.
constexpr uint32_t kComparisonsPerStopCheck = 1u << 14;

// What the numbers of a row hold of its name, by column.
struct NameKey {
  bool compared = false;  // the key compares names at all
  bool folded = true;     // ignoring case
  size_t packed = 0;      // how many of the name's first bytes the numbers hold
};

NameKey NameKeyOf(int key) {
  const int column = key % CFTPItem::kColumnCount;
  switch (column) {
    case CFTPItem::kName: return {true, true, 24};
    // Ascending sizes break ties by the names' bytes, descending ones
    // ignoring case.
    case CFTPItem::kSize: return {true, key >= CFTPItem::kColumnCount, 16};
    case CFTPItem::kType: return {true, true, 16};
    case CFTPItem::kDate: return {true, true, 15};
    default: return {};
  }
}

bool ComparesText(int column) {
  return column != CFTPItem::kName && column != CFTPItem::kSize && column != CFTPItem::kDate;
}

// `count` (at most 8) bytes of the name from `from`, as a big-endian number,
// so numbers compare as the bytes do; bytes past the name's end are zero.
uint64_t PackName(std::string_view name, size_t from, size_t count, bool folded) {
  uint64_t packed = 0;
  for (size_t i = 0; i < count; ++i) {
    auto c = from + i < name.size() ? static_cast<unsigned char>(name[from + i]) : 0;
    if (folded && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    packed = packed << 8 | c;
  }
  return packed;
}

// A date's time line as a number that orders as the dates compare: a value
// that is not a number first, and 0 and -0 alike.
uint64_t DateKey(double timeLine) {
  if (std::isnan(timeLine)) return 0;
  if (timeLine == 0) timeLine = 0;
  const auto bits = std::bit_cast<uint64_t>(timeLine);
  return bits >> 63 ? ~bits : bits | uint64_t{1} << 63;
}

int CompareLengths(size_t a, size_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

}  // namespace

RowOrder::RowOrder(int key, size_t rows) : key_(key) {
  rows_.reserve(std::min<size_t>(rows, kFolderBit));
  // The first rest is an empty name, for names past what the offsets reach.
  if (NameKeyOf(key).compared) rests_.reserve(1 + 2 * rows_.capacity());
  rests_.push_back(0);
}

RowOrder::RowOrder(const std::vector<CFTPItem*>& rows, int key) : RowOrder(key, rows.size()) {
  for (const CFTPItem* row : rows) Take(*row);
}

void RowOrder::Take(const CFTPItem& entry) {
  if (rows_.size() >= kFolderBit) return;
  const int column = key_ % CFTPItem::kColumnCount;
  const NameKey names = NameKeyOf(key_);
  const SortFields fields = entry.SortFieldsFor(key_);
  Row& row = rows_.emplace_back();
  row.position = static_cast<uint32_t>(rows_.size() - 1) | (fields.folder ? kFolderBit : 0);
  row.rest = 0;
  const std::string_view name = fields.name;
  switch (column) {
    case CFTPItem::kName:
      row.first = PackName(name, 0, 8, true);
      row.second = PackName(name, 8, 8, true);
      row.third = PackName(name, 16, 8, true);
      break;
    case CFTPItem::kSize:
      row.first = fields.size;
      row.second = PackName(name, 0, 8, names.folded);
      row.third = PackName(name, 8, 8, names.folded);
      break;
    case CFTPItem::kDate:
      row.first = DateKey(fields.date);
      row.second = uint64_t{static_cast<uint8_t>(std::clamp(static_cast<int>(fields.dateStatus), 0, 255))} << 56 |
                   PackName(name, 0, 7, true);
      row.third = PackName(name, 7, 8, true);
      break;
    default:
      // The text's address until RankTexts puts its rank here.
      row.first = reinterpret_cast<uintptr_t>(fields.text);
      row.second = column == CFTPItem::kType ? PackName(name, 0, 8, true) : 0;
      row.third = column == CFTPItem::kType ? PackName(name, 8, 8, true) : 0;
      if (fields.text != lastHeld_) {
        lastHeld_ = fields.text;
        if (held_.insert(fields.text).second) texts_.push_back(entry.SortText(column));
      }
      break;
  }
  if (names.compared && name.size() > names.packed) {
    const size_t rest = name.size() - names.packed;
    const size_t at = rests_.size();
    if (at > UINT32_MAX) return;
    rests_.resize(at + 1 + (rest + 3) / 4);
    rests_[at] = static_cast<uint32_t>(std::min<size_t>(name.size(), UINT32_MAX));
    std::memcpy(&rests_[at + 1], name.data() + names.packed, rest);
    row.rest = static_cast<uint32_t>(at);
  }
}

void RowOrder::RankTexts() {
  std::unordered_map<uint64_t, uint32_t> rankOf;
  std::vector<const std::string*> distinct;
  for (const Row& row : rows_) {
    if (rankOf.emplace(row.first, 0).second) distinct.push_back(reinterpret_cast<const std::string*>(row.first));
  }
  std::sort(distinct.begin(), distinct.end(),
            [](const std::string* a, const std::string* b) { return CompareNoCase(*a, *b) < 0; });
  uint32_t rank = 0;
  for (size_t i = 0; i < distinct.size(); ++i) {
    if (i > 0 && CompareNoCase(*distinct[i - 1], *distinct[i]) != 0) ++rank;
    rankOf[reinterpret_cast<uintptr_t>(distinct[i])] = rank;
  }
  for (Row& row : rows_) row.first = rankOf[row.first];
}

// The rest of two names whose first bytes are equal: what follows them, then
// the lengths (a name is before the longer names it begins).
int RowOrder::CompareRests(const Row& a, const Row& b) const {
  const NameKey names = NameKeyOf(key_);
  const auto rest = [&](const Row& row, size_t& length) {
    length = rests_[row.rest];
    const size_t left = length > names.packed ? length - names.packed : 0;
    return std::string_view(reinterpret_cast<const char*>(&rests_[row.rest + 1]), left);
  };
  size_t lengthA = 0, lengthB = 0;
  const std::string_view restA = rest(a, lengthA), restB = rest(b, lengthB);
  const int result = names.folded ? CompareNoCase(restA, restB) : CompareBytes(restA, restB);
  return result != 0 ? result : CompareLengths(lengthA, lengthB);
}

std::vector<uint32_t> RowOrder::Sort(const std::stop_token& stop) {
  const int column = key_ % CFTPItem::kColumnCount;
  const bool descending = key_ >= CFTPItem::kColumnCount;
  const bool names = NameKeyOf(key_).compared;
  uint32_t untilCheck = kComparisonsPerStopCheck;
  const auto less = [&](const Row& a, const Row& b) {
    if (--untilCheck == 0) {
      untilCheck = kComparisonsPerStopCheck;
      if (stop.stop_requested()) throw Stopped{};
    }
    if (a.first != b.first) return a.first < b.first;
    if (a.second != b.second) return a.second < b.second;
    if (a.third != b.third) return a.third < b.third;
    if (names) {
      const int result = CompareRests(a, b);
      if (result != 0) return descending ? result > 0 : result < 0;
    }
    return (a.position & ~kFolderBit) < (b.position & ~kFolderBit);
  };
  std::vector<uint32_t> order;
  try {
    if (ComparesText(column)) RankTexts();
    if (stop.stop_requested()) throw Stopped{};
    if (descending) {
      for (Row& row : rows_) row.first = ~row.first, row.second = ~row.second, row.third = ~row.third;
    }
    // Folders come first for the keys of Name to Date ascending, last for
    // the others, whatever else they hold.
    const bool foldersFirst = key_ <= CFTPItem::kDate;
    const auto files = std::partition(rows_.begin(), rows_.end(), [&](const Row& row) {
      return ((row.position & kFolderBit) != 0) == foldersFirst;
    });
    std::sort(rows_.begin(), files, less);
    std::sort(files, rows_.end(), less);
    order.reserve(rows_.size());
    for (const Row& row : rows_) order.push_back(row.position & ~kFolderBit);
  } catch (const Stopped&) {
    order.clear();
  }
  std::vector<Row>().swap(rows_);
  std::vector<uint32_t>().swap(rests_);
  texts_.clear();
  held_.clear();
  return order;
}

}  // namespace tarn
