/*
 * Holds recent profile names in memory, most recent first, and mirrors them to the "Recent File
 * List" section as File1 up to File<capacity>. Add and Remove change only memory, so Save must
 * follow for the change to last.
 */
#include "settings/RecentProfiles.h"

#include <strings.h>

#include <algorithm>

#include "settings/Settings.h"

namespace tarn {

namespace {
std::string ValueName(int position) { return "File" + std::to_string(position); }
}  // namespace

// Capacity is clamped to 0..16. At 0, Load reads nothing, Save writes nothing and Add ignores
// every name.
RecentProfiles::RecentProfiles(int capacity) : capacity_(std::clamp(capacity, 0, 16)) {}

void RecentProfiles::Load() {
  names_.clear();
  for (int i = 1; i <= capacity_; ++i) {
    // Gaps close up: File1 "" and File2 "a" load as {"a"}.
    std::string name = GetProfileString(kRecentFileSection, ValueName(i).c_str(), "");
    if (!name.empty()) names_.push_back(std::move(name));
  }
}

void RecentProfiles::Save() const {
  if (capacity_ == 0) return;
  for (int i = 1; i <= capacity_; ++i) {
    size_t index = static_cast<size_t>(i - 1);
    // A null text deletes the value, so slots past the list are cleared: with two names and
    // capacity 4, File3 and File4 go.
    WriteProfileString(kRecentFileSection, ValueName(i).c_str(),
                       index < names_.size() ? names_[index].c_str() : nullptr);
  }
}

void RecentProfiles::Add(const std::string& name) {
  if (capacity_ == 0 || name.empty()) return;
  auto same = std::find_if(names_.begin(), names_.end(), [&](const std::string& n) {
    return strcasecmp(n.c_str(), name.c_str()) == 0;
  });
  if (same != names_.end()) {
    // Rotation moves the match to the front and keeps the others in order: {a,b,c} with Add("C")
    // gives {c,a,b}. The stored spelling stays.
    std::rotate(names_.begin(), same, same + 1);
    return;
  }
  names_.insert(names_.begin(), name);
  if (names_.size() > static_cast<size_t>(capacity_)) names_.pop_back();
}

void RecentProfiles::Remove(size_t index) {
  if (index < names_.size()) names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string RecentProfiles::MenuText(size_t index) const {
  if (index >= names_.size()) return {};
  std::string name = names_[index];
  // A 40-character name becomes its first 27 characters plus "...", 30 in all.
  if (name.size() > kDisplayLength) name = name.substr(0, kDisplayLength - 3) + "...";
  // "&" would mark a mnemonic: double it.
  std::string shown;
  for (char c : name) {
    shown += c;
    if (c == '&') shown += '&';
  }
  // The leading "&" makes the one-based number the mnemonic: index 0 gives "&1 name".
  return "&" + std::to_string(index + 1) + " " + shown;
}

}  // namespace tarn
