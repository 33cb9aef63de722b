// The keys of one registry root in memory. Subkeys and values keep their
// creation order and are found by name without regard to ASCII case.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Registry.h"

namespace tarn {

// The name as compared: ASCII letters in lower case, other bytes unchanged.
std::string FoldRegName(std::string_view name);

class RegKey {
 public:
  explicit RegKey(std::string name = {}) : name_(std::move(name)) {}
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  const std::string& Name() const { return name_; }

  const std::vector<std::unique_ptr<RegKey>>& Subkeys() const { return subkeys_; }
  RegKey* FindSubkey(std::string_view name) const;
  // The subkey of that name, created last in order when missing.
  RegKey& SubkeyOrCreate(std::string_view name, bool& created);
  bool RemoveSubkey(std::string_view name);

  const std::vector<RegNamedValue>& Values() const { return values_; }
  const RegNamedValue* FindValue(std::string_view name) const;
  // True when the stored type or data changed.
  bool SetValue(std::string_view name, const RegValue& value);
  bool RemoveValue(std::string_view name);

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegKey>> subkeys_;
  std::vector<RegNamedValue> values_;
  // Folded name to position in the vectors above.
  std::unordered_map<std::string, size_t> subkeyIndex_;
  std::unordered_map<std::string, size_t> valueIndex_;
};

// The key at path below root, or null.
RegKey* FindRegKey(RegKey& root, const RegPath& path);
const RegKey* FindRegKey(const RegKey& root, const RegPath& path);
// The key at path, creating missing keys; changed tells whether any was.
RegKey& CreateRegKey(RegKey& root, const RegPath& path, bool& changed);

}  // namespace tarn
