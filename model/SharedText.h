// Immutable values shared by the entries that hold them. Most of a folder's
// entries repeat a few owners, groups, permission and type texts; each such
// text is kept once (TextPool) and every entry holds a pointer-sized handle.
// The count of holders is atomic, so handles may be copied and dropped on
// any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tarn {

template <typename T>
class SharedValue {
 public:
  SharedValue() = default;
  explicit SharedValue(T value) : block_(new Block{{1}, std::move(value)}) {}
  SharedValue(const SharedValue& other) noexcept : block_(other.block_) { Hold(); }
  SharedValue(SharedValue&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedValue& operator=(const SharedValue& other) noexcept {
    other.Hold();
    Drop();
    block_ = other.block_;
    return *this;
  }
  SharedValue& operator=(SharedValue&& other) noexcept {
    if (this != &other) {
      Drop();
      block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
  }
  ~SharedValue() { Drop(); }

  // The value, or null for an empty handle.
  const T* get() const { return block_ ? &block_->value : nullptr; }
  bool empty() const { return block_ == nullptr; }
  // The same stored value (equal values from two pools are not the same).
  bool SameAs(const SharedValue& other) const { return block_ == other.block_; }

 private:
  struct Block {
    std::atomic<uint32_t> holders{1};
    T value;
  };
  void Hold() const {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  void Drop() {
    if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }

  Block* block_ = nullptr;
};

class SharedText : public SharedValue<std::string> {
 public:
  SharedText() = default;
  // The empty text holds nothing.
  explicit SharedText(std::string_view text) {
    if (!text.empty()) SharedValue::operator=(SharedValue(std::string(text)));
  }

  const std::string& str() const { return empty() ? None() : *get(); }
  // The empty string every empty handle shows.
  static const std::string& None() { return kNone; }

 private:
  static const std::string kNone;
};

// An entry's permissions, owner and group, which the entries of a folder
// mostly repeat together.
struct EntryAttributes {
  SharedText permissions;
  SharedText owner;
  SharedText group;
};
using SharedAttributes = SharedValue<EntryAttributes>;

// Hands out one SharedText per distinct text, and one SharedAttributes per
// distinct set of shared texts. It keeps at most kMaxTexts of each; values
// beyond that are still handed out, each on its own, so a listing whose
// every line differs costs no more than without the pool.
class TextPool {
 public:
  static constexpr size_t kMaxTexts = 4096;

  SharedText Intern(std::string_view text);
  // Empty texts give an empty handle.
  SharedAttributes Intern(EntryAttributes attributes);

 private:
  // The keys view the texts of the handles they map to.
  std::unordered_map<std::string_view, SharedText> texts_;
  using AttributesKey = std::array<const std::string*, 3>;
  struct AttributesKeyHash {
    size_t operator()(const AttributesKey& key) const {
      size_t hash = 0;
      for (const std::string* text : key) hash = hash * 31 + std::hash<const void*>()(text);
      return hash;
    }
  };
  std::unordered_map<AttributesKey, SharedAttributes, AttributesKeyHash> attributes_;
};

}  // namespace tarn
