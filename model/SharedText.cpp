#include "model/SharedText.h"

#include <utility>

namespace tarn {

SharedText::SharedText(std::string_view text) {
  if (!text.empty()) block_ = new Block{{1}, std::string(text)};
}

SharedText& SharedText::operator=(const SharedText& other) noexcept {
  other.Hold();
  Drop();
  block_ = other.block_;
  return *this;
}

SharedText& SharedText::operator=(SharedText&& other) noexcept {
  if (this != &other) {
    Drop();
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

const std::string SharedText::kNone;

void SharedText::Drop() {
  if (block_ && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  block_ = nullptr;
}

SharedText TextPool::Intern(std::string_view text) {
  if (text.empty()) return {};
  if (const auto found = texts_.find(text); found != texts_.end()) return found->second;
  SharedText shared(text);
  if (texts_.size() < kMaxTexts) texts_.emplace(shared.str(), shared);
  return shared;
}

}  // namespace tarn
