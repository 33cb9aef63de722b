// The AsciiFiles list: extensions (each with its leading ".") of files that
// always move in ASCII mode, kept in the registry under
// HKEY_CURRENT_USER\Software\Tarnwick\AsciiFiles, one empty text value per
// extension, the value name being the extension.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class AsciiFiles {
 public:
  // Value names longer than this are not extensions and are skipped.
  static constexpr size_t kMaxNameLength = 260;

  AsciiFiles() = default;
  AsciiFiles(const AsciiFiles&) = delete;
  AsciiFiles& operator=(const AsciiFiles&) = delete;

  // The program-wide list, loaded at start-up.
  static AsciiFiles& Instance();

  // Replaces the list by the stored one. A missing key is created with
  // ".txt", ".htm" and ".html" first. False when the key could not be
  // created; the list then holds those three all the same.
  bool Load();
  // Deletes every value of the key, then writes one empty text value per
  // extension in list order. False when a registry write failed.
  bool Save() const;

  // The extension (with its ".") equals an entry, both taken in upper case.
  // An empty extension is never in the list.
  bool IsAsciiExtension(std::string_view extension) const;

  std::vector<std::string> Extensions() const;
  // Takes the list as given (the Options sheet's File Types page).
  void SetExtensions(std::vector<std::string> extensions);

  // A stored name as an extension: kept when it starts with "."; otherwise a
  // name without "." gets one in front ("doc" -> ".doc") and a name with a
  // "." is cut to the part from its last "." on ("a.b.c" -> ".c").
  static std::string Normalize(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> extensions_;
};

}  // namespace tarn
