/*
 * Interns texts and attribute triples so that equal values share one block.
 */
#include "model/SharedText.h"

namespace tarn {

const std::string SharedText::kNone;

SharedText TextPool::Intern(std::string_view text) {
  if (text.empty()) return {};
  if (const auto found = texts_.find(text); found != texts_.end()) return found->second;
  SharedText shared(text);
  // The key views the handle's own string, which lives as long as the map holds that handle; past
  // kMaxTexts the value is returned unpooled.
  if (texts_.size() < kMaxTexts) texts_.emplace(shared.str(), shared);
  return shared;
}

SharedAttributes TextPool::Intern(EntryAttributes attributes) {
  // When all three texts are empty, an empty handle is returned.
  if (attributes.permissions.empty() && attributes.owner.empty() && attributes.group.empty()) return {};
  // Texts of this pool are the same texts exactly when they are equal.
  const AttributesKey key{&attributes.permissions.str(), &attributes.owner.str(), &attributes.group.str()};
  if (const auto found = attributes_.find(key); found != attributes_.end()) return found->second;
  SharedAttributes shared(std::move(attributes));
  if (attributes_.size() < kMaxTexts) {
    // The key is rebuilt from the stored copy, so it views the texts the kept handle holds.
    const EntryAttributes& kept = *shared.get();
    attributes_.emplace(AttributesKey{&kept.permissions.str(), &kept.owner.str(), &kept.group.str()}, shared);
  }
  return shared;
}

}  // namespace tarn
