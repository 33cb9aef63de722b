// An immutable text shared by the entries that hold it. Most of a folder's
// entries repeat a few owners, groups, permission and type texts; each such
// text is kept once (TextPool) and every entry holds a pointer-sized handle.
// The count of holders is atomic, so handles may be copied and dropped on
// any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarn {

class SharedText {
 public:
  SharedText() = default;
  // The empty text holds nothing.
  explicit SharedText(std::string_view text);
  SharedText(const SharedText& other) noexcept : block_(other.block_) { Hold(); }
  SharedText(SharedText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  SharedText& operator=(const SharedText& other) noexcept;
  SharedText& operator=(SharedText&& other) noexcept;
  ~SharedText() { Drop(); }

  const std::string& str() const { return block_ ? block_->text : None(); }
  bool empty() const { return block_ == nullptr; }
  // The empty string every empty handle shows.
  static const std::string& None() { return kNone; }
  // The same stored text (equal texts from two pools are not the same).
  bool SameAs(const SharedText& other) const { return block_ == other.block_; }

 private:
  struct Block {
    std::atomic<uint32_t> holders{1};
    std::string text;
  };
  void Hold() const {
    if (block_) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  void Drop();

  static const std::string kNone;
  Block* block_ = nullptr;
};

// Hands out one SharedText per distinct text. It keeps at most kMaxTexts;
// texts beyond that are still handed out, each on its own, so a listing
// whose every line differs costs no more than without the pool.
class TextPool {
 public:
  static constexpr size_t kMaxTexts = 4096;

  SharedText Intern(std::string_view text);

 private:
  // The keys view the texts of the handles they map to.
  std::unordered_map<std::string_view, SharedText> texts_;
};

}  // namespace tarn
