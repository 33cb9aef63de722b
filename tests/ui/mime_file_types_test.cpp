#include "ui/MimeFileTypes.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

// The desktop's own database and icon theme, as installed by the project's
// set-up script (shared-mime-info, adwaita-icon-theme).
TEST(MimeFileTypesTest, TypesAndIconsComeFromTheDesktop) {
  MimeFileTypes types;
  FileTypeCache cache(types);
  std::string pdf;
  EXPECT_EQ(cache.ImageFor(".pdf", pdf), 2);
  EXPECT_EQ(pdf, "PDF document");
  std::string text;
  EXPECT_EQ(cache.ImageFor(".txt", text), 3);
  EXPECT_EQ(text, "plain text document");
  EXPECT_FALSE(types.Icon(2).isNull());
  EXPECT_FALSE(types.Icon(FileTypeCache::kFolderImage).isNull());
  EXPECT_FALSE(types.Icon(FileTypeCache::kFileImage).isNull());

  std::string unknown;
  EXPECT_EQ(cache.ImageFor(".zzqqxx", unknown), FileTypeCache::kFileImage);
  EXPECT_EQ(unknown, "ZZQQXX File");
}

}  // namespace
}  // namespace tarn
