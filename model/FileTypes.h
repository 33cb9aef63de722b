// File-type names and icons by extension, as the contents list shows them.
// The desktop knows the types (the UI asks its MIME database and icon
// theme); this cache keeps what was found per extension, so each extension
// is looked up once, and numbers the icons: 0 the folder, 1 the generic
// file, and i + 2 the icon of the i-th extension found.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/SharedText.h"

namespace tarn {

class CFTPItem;

// Where type names and icons come from; the UI implements it.
class IFileTypeSource {
 public:
  virtual ~IFileTypeSource() = default;
  // The desktop's name of the type of files with this extension (".pdf"),
  // or "" when it knows none.
  virtual std::string TypeName(std::string_view extension) = 0;
  // Appends the type's icon to the icons the list shows; false when there
  // is none (the generic file icon is then used).
  virtual bool AddIcon(std::string_view extension) = 0;
};

class FileTypeCache {
 public:
  // More extensions than this get the generic icon, with one message.
  static constexpr size_t kMaxKnown = 256;
  static constexpr int32_t kFolderImage = 0;
  static constexpr int32_t kFileImage = 1;

  // onLimit runs when the limit is first passed ("The maximum number of
  // icons has been reached.\n\nPlease report this error.").
  FileTypeCache(IFileTypeSource& source, std::function<void()> onLimit = {});

  // The image index for files with this extension; fills typeText with the
  // type's name when it is empty (the fallback "TXT File" when the desktop
  // has none). Extensions compare exactly (".txt" and ".TXT" are two).
  int32_t ImageFor(std::string_view extension, std::string& typeText);
  // Gives a file entry whose icon was not looked up yet (image -1) its
  // image and type, by the extension of its path, or of the file a link
  // resolves to.
  void LookUp(CFTPItem& entry);

  const std::vector<std::string>& KnownExtensions() const { return extensions_; }

 private:
  IFileTypeSource& source_;
  std::function<void()> onLimit_;
  std::vector<std::string> extensions_;
  std::vector<std::string> typeNames_;
  TextPool typeTexts_;
  // LookUp's answers for entries without a type text, by extension.
  static constexpr size_t kMaxRemembered = 4096;
  std::unordered_map<std::string, std::pair<int32_t, SharedText>> lookedUp_;
};

}  // namespace tarn
