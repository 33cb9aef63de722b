/*
 * Keeps each key's subkeys and values in vectors in creation order, with a map from each
 * case-folded name to its position for lookups. Every insert and removal updates a vector and its
 * map together, so the positions in the maps match the vectors.
 */
#include "platform/RegistryTree.h"

namespace tarn {
namespace {

// Removes position pos from items and shifts the index entries after it.
template <class T>
void EraseAt(std::vector<T>& items, std::unordered_map<std::string, size_t>& index, size_t pos) {
  // Removal shifts later items down, so each map entry past pos drops by one; this walks the whole
  // map, making a removal linear in the item count.
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(pos));
  for (auto& entry : index) {
    if (entry.second > pos) --entry.second;
  }
}

}  // namespace

// Only A to Z are folded; bytes of other scripts stay as they are, so "Ä" and "ä" are different
// names.
std::string FoldRegName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

RegKey* RegKey::FindSubkey(std::string_view name) const {
  auto it = subkeyIndex_.find(FoldRegName(name));
  return it == subkeyIndex_.end() ? nullptr : subkeys_[it->second].get();
}

RegKey& RegKey::SubkeyOrCreate(std::string_view name, bool& created) {
  // The new index is the current size, which is where push_back puts the new key; an existing name
  // keeps its first spelling.
  auto [it, inserted] = subkeyIndex_.try_emplace(FoldRegName(name), subkeys_.size());
  created = inserted;
  if (inserted) subkeys_.push_back(std::make_unique<RegKey>(std::string(name)));
  return *subkeys_[it->second];
}

bool RegKey::RemoveSubkey(std::string_view name) {
  auto it = subkeyIndex_.find(FoldRegName(name));
  if (it == subkeyIndex_.end()) return false;
  size_t pos = it->second;
  subkeyIndex_.erase(it);
  EraseAt(subkeys_, subkeyIndex_, pos);
  return true;
}

const RegNamedValue* RegKey::FindValue(std::string_view name) const {
  auto it = valueIndex_.find(FoldRegName(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

bool RegKey::SetValue(std::string_view name, const RegValue& value) {
  auto [it, inserted] = valueIndex_.try_emplace(FoldRegName(name), values_.size());
  if (inserted) {
    values_.push_back(RegNamedValue{std::string(name), value});
    return true;
  }
  RegValue& stored = values_[it->second].value;
  // RegValue equality compares type and data, so storing an identical value reports no change and
  // no write follows.
  if (stored == value) return false;
  stored = value;
  return true;
}

bool RegKey::RemoveValue(std::string_view name) {
  auto it = valueIndex_.find(FoldRegName(name));
  if (it == valueIndex_.end()) return false;
  size_t pos = it->second;
  valueIndex_.erase(it);
  EraseAt(values_, valueIndex_, pos);
  return true;
}

RegKey* FindRegKey(RegKey& root, const RegPath& path) {
  RegKey* key = &root;
  for (const std::string& name : path) {
    key = key->FindSubkey(name);
    if (!key) return nullptr;
  }
  return key;
}

const RegKey* FindRegKey(const RegKey& root, const RegPath& path) {
  // The lookup never modifies the tree, so the const overload reuses the non-const one.
  return FindRegKey(const_cast<RegKey&>(root), path);
}

RegKey& CreateRegKey(RegKey& root, const RegPath& path, bool& changed) {
  RegKey* key = &root;
  changed = false;
  for (const std::string& name : path) {
    bool created = false;
    key = &key->SubkeyOrCreate(name, created);
    // changed turns true when any element of the path had to be made; an empty path returns root
    // untouched.
    changed = changed || created;
  }
  return *key;
}

}  // namespace tarn
