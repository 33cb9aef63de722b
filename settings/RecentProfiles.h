// The recent-profile list: names of profiles chosen in the Connect dialog,
// most recent first, at most "MaxMRU" of them, kept in the section
// "Recent File List" as "File1", "File2", ...
#pragma once

#include <string>
#include <vector>

namespace tarn {

class RecentProfiles {
 public:
  // Display length of an entry in the File menu.
  static constexpr size_t kDisplayLength = 30;

  explicit RecentProfiles(int capacity = 4);

  // Reads "File1".."File<capacity>"; empty values end nothing, they are skipped.
  void Load();
  // Writes the entries and deletes the values past them.
  void Save() const;

  // Moves an entry equal to name (ignoring case) to the top, otherwise
  // inserts name at the top and lets the oldest drop off.
  void Add(const std::string& name);
  void Remove(size_t index);

  const std::vector<std::string>& Names() const { return names_; }
  int Capacity() const { return capacity_; }
  // The File menu text of entry index: "&1 name", the name shortened to
  // the display length with "...".
  std::string MenuText(size_t index) const;

 private:
  int capacity_;
  std::vector<std::string> names_;
};

}  // namespace tarn
