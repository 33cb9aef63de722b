#include "model/RowOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>

#include "model/FTPItem.h"
#include "model/SortFields.h"

namespace tarn {
namespace {

struct Stopped {};

// How many comparisons run between two looks at the stop request.
constexpr uint32_t kComparisonsPerStopCheck = 1u << 14;

bool KeyComparesNames(int column) {
  return column == CFTPItem::kName || column == CFTPItem::kSize || column == CFTPItem::kType ||
         column == CFTPItem::kDate;
}

bool KeyComparesText(int column) {
  return column != CFTPItem::kName && column != CFTPItem::kSize && column != CFTPItem::kDate;
}

}  // namespace

RowOrder::RowOrder(const std::vector<CFTPItem*>& rows, int key) : key_(key) {
  const int column = key % CFTPItem::kColumnCount;
  const bool names = KeyComparesNames(column);
  const bool texts = KeyComparesText(column);
  std::unordered_set<const std::string*> held;
  rows_.resize(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const SortFields fields = rows[i]->SortFieldsFor(key);
    Row& row = rows_[i];
    row.folder = fields.folder;
    row.position = static_cast<uint32_t>(i);
    row.dateStatus = static_cast<int8_t>(fields.dateStatus);
    row.number = column == CFTPItem::kDate ? std::bit_cast<uint64_t>(fields.date) : fields.size;
    if (texts) {
      const SharedText& text = rows[i]->SortText(column);
      row.text = &text.str();
      if (held.insert(row.text).second) texts_.push_back(text);
    }
    row.nameLength = names ? static_cast<uint32_t>(fields.name.size()) : 0;
    row.nameAt = 0;
    if (row.nameLength <= kInlineName) {
      std::memcpy(row.name, fields.name.data(), row.nameLength);
    } else {
      row.nameAt = static_cast<uint32_t>(names_.size());
      names_.append(fields.name);
    }
  }
}

std::vector<uint32_t> RowOrder::Sort(const std::stop_token& stop) {
  const int column = key_ % CFTPItem::kColumnCount;
  const auto fields = [&](const Row& row) {
    SortFields f;
    f.folder = row.folder;
    f.name = row.nameLength <= kInlineName ? std::string_view(row.name, row.nameLength)
                                           : std::string_view(names_).substr(row.nameAt, row.nameLength);
    if (KeyComparesText(column)) {
      f.text = row.text;
    } else if (column == CFTPItem::kDate) {
      f.date = std::bit_cast<double>(row.number);
      f.dateStatus = static_cast<OleDate::Status>(row.dateStatus);
    } else {
      f.size = row.number;
    }
    return f;
  };
  uint32_t untilCheck = kComparisonsPerStopCheck;
  std::vector<uint32_t> order;
  try {
    std::sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) {
      if (--untilCheck == 0) {
        untilCheck = kComparisonsPerStopCheck;
        if (stop.stop_requested()) throw Stopped{};
      }
      const int result = CompareSortFields(fields(a), fields(b), key_);
      return result != 0 ? result < 0 : a.position < b.position;
    });
    order.reserve(rows_.size());
    for (const Row& row : rows_) order.push_back(row.position);
  } catch (const Stopped&) {
    order.clear();
  }
  std::vector<Row>().swap(rows_);
  std::string().swap(names_);
  texts_.clear();
  return order;
}

}  // namespace tarn
