// The desktop's file types for the contents list: names from the shared
// MIME database (the type's comment, "PDF document"), icons from the icon
// theme, looked up by file name as file managers do.
#pragma once

#include <QIcon>
#include <QList>

#include "model/FileTypes.h"

namespace tarn {

// Makes the installed Adwaita theme the icon theme when the desktop names
// none (a bare X server, the offscreen platform).
void EnsureIconTheme();

class MimeFileTypes : public IFileTypeSource {
 public:
  MimeFileTypes();

  std::string TypeName(std::string_view extension) override;
  bool AddIcon(std::string_view extension) override;

  // The icon of an image index of FileTypeCache: 0 the folder, 1 the
  // generic file, then the icons added in order; the generic file icon for
  // anything else.
  QIcon Icon(int32_t index) const;

 private:
  QIcon folder_;
  QIcon file_;
  QList<QIcon> added_;
};

}  // namespace tarn
