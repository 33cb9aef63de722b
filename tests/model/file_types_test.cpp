/*
 * Checks that FileTypeCache turns an extension into an image index and a type name through an
 * IFileTypeSource, asks the source only once per extension, and stops learning new extensions past
 * kMaxKnown. FakeSource answers names from a map, refuses icons for the extensions in noIcon, and
 * records every question and every added icon so the tests can count them.
 */
#include "model/FileTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/FTPItem.h"
#include "model/ListingParser.h"
#include "platform/DateLocale.h"

namespace tarn {
namespace {

// A desktop that knows some types, and icons for some of them.
class FakeSource : public IFileTypeSource {
 public:
  // Records each lookup, so an extension that reaches the source twice shows up twice in asked. An
  // unknown extension gets an empty name.
  std::string TypeName(std::string_view extension) override {
    asked.emplace_back(extension);
    auto it = names.find(std::string(extension));
    return it == names.end() ? std::string() : it->second;
  }
  bool AddIcon(std::string_view extension) override {
    if (noIcon.count(std::string(extension))) return false;
    icons.emplace_back(extension);
    return true;
  }

  std::map<std::string, std::string> names{{".pdf", "PDF document"}, {".txt", "plain text document"},
                                           {".TXT", "plain text document"}, {".odd", "odd type"}};
  std::set<std::string> noIcon{".odd"};
  std::vector<std::string> asked, icons;
};

TEST(FileTypesTest, ExtensionsGetNamesAndIconsOnce) {
  FakeSource source;
  FileTypeCache cache(source);
  struct Case {
    const char* extension;
    const char* typeBefore;
    int32_t image;
    const char* typeAfter;
  };
  // The cases run in order against one cache, so later rows depend on earlier ones. Images are
  // handed out from 2 upward, one per icon the source adds: .pdf gets 2, .txt gets 3 and .TXT gets
  // 4.
  const Case cases[] = {
      {"", "", FileTypeCache::kFileImage, "File"},
      {".pdf", "", 2, "PDF document"},
      {".txt", "", 3, "plain text document"},
      {".pdf", "", 2, "PDF document"},                           // known: not asked again
      {".TXT", "", 4, "plain text document"},                     // another extension
      {".xyz", "", FileTypeCache::kFileImage, "XYZ File"},        // the desktop has no name
      {".odd", "", FileTypeCache::kFileImage, "odd type"},        // a name but no icon
      {".txt", "kept from a cache", 3, "plain text document"},    // a known type's name wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    std::string type = c.typeBefore;
    EXPECT_EQ(cache.ImageFor(c.extension, type), c.image);
    EXPECT_EQ(type, c.typeAfter);
  }
  // Neither the empty extension nor the nameless .xyz reached AddIcon, and .odd was refused. That
  // leaves three icons, in the order they were first met.
  EXPECT_EQ(source.icons, (std::vector<std::string>{".pdf", ".txt", ".TXT"}));
  EXPECT_EQ(std::count(source.asked.begin(), source.asked.end(), ".pdf"), 1);
}

TEST(FileTypesTest, PastTheLimitEveryNewExtensionIsAGenericFileAndTheUserIsToldOnce) {
  FakeSource source;
  // Every extension has a name at the source, so the fallbacks below come from the limit alone.
  // Indices 0 to kMaxKnown are kMaxKnown + 1 extensions, each given image i + 2.
  for (size_t i = 0; i <= FileTypeCache::kMaxKnown + 3; ++i) source.names[".e" + std::to_string(i)] = "type";
  int told = 0;
  FileTypeCache cache(source, [&] { ++told; });
  for (size_t i = 0; i <= FileTypeCache::kMaxKnown; ++i) {
    std::string type;
    EXPECT_EQ(cache.ImageFor(".e" + std::to_string(i), type), static_cast<int32_t>(i) + 2);
  }
  for (size_t i = FileTypeCache::kMaxKnown + 1; i <= FileTypeCache::kMaxKnown + 3; ++i) {
    std::string type;
    EXPECT_EQ(cache.ImageFor(".e" + std::to_string(i), type), FileTypeCache::kFileImage);
    // Past the limit the source's name is not used: the type is built from the extension, so .eN
    // gives EN File.
    EXPECT_EQ(type, "E" + std::to_string(i) + " File");
  }
  // The callback fires on the first extension turned away, not on each one.
  EXPECT_EQ(told, 1);
}

TEST(FileTypesTest, ALinkShowsTheTypeOfTheFileItResolvesTo) {
  FakeSource source;
  FileTypeCache cache(source);
  const DateLocale locale = DateLocale::UsEnglish();
  ListingContext context(locale, OleDate::FromParts(2026, 12, 11), 2026);
  ServerKind kind = ServerKind::Unix;
  CFTPItem target(kind, "/pub/", "-rw-r--r--   1 bob  users  5 Jan  1  2020 README.txt", nullptr, context);
  CFTPItem link(kind, "/pub/", "lrwxrwxrwx   1 bob  users  10 Jan  1  2020 readme -> README.txt", nullptr, context);
  // The link's own name has no extension. Once it takes on its target, LookUp goes by the target's
  // .txt and gets image 2, the first icon this cache added.
  link.CopyFromLinkTarget(target);
  link.SetImageIndex(-1);
  link.SetTypeText("");
  cache.LookUp(link);
  EXPECT_EQ(link.ImageIndex(), 2);
  EXPECT_EQ(link.TypeText(), "plain text document");
  // A folder keeps its folder image.
  CFTPItem folder(kind, "/pub/", "drwxr-xr-x   2 bob  users  4096 Jan  1  2020 docs.d", nullptr, context);
  cache.LookUp(folder);
  EXPECT_TRUE(folder.IsFolder());
}

}  // namespace
}  // namespace tarn
