// Local paths dropped onto the program: which of them are uploaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/DroppedFiles.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

TEST(DroppedFilesTest, EverythingThereUpToTheMarkerFolderDraggedBack) {
  test::TempDir dir;
  const std::string root = dir.path().string() + "/";
  std::ofstream(root + "a.txt") << "a";
  std::ofstream(root + "tarndrop.txt") << "t";
  fs::create_directories(root + "tree/sub");
  fs::create_directory(root + "tarndrop");
  fs::create_directory(root + "Tarndrop");
  fs::create_directory(root + "tarndrop-old");
  struct Case {
    std::vector<std::string> dropped;
    std::vector<std::string> uploaded;
  };
  const Case cases[] = {
      {{root + "a.txt", root + "tree"}, {root + "a.txt", root + "tree"}},
      {{root + "missing.txt", root + "a.txt"}, {root + "a.txt"}},
      // The marker folder ends the drop, wherever it comes.
      {{root + "tarndrop"}, {}},
      {{root + "tarndrop/"}, {}},
      {{root + "a.txt", root + "tarndrop", root + "tree"}, {root + "a.txt"}},
      // Names like it are the user's own.
      {{root + "tarndrop.txt", root + "Tarndrop", root + "tarndrop-old"},
       {root + "tarndrop.txt", root + "Tarndrop", root + "tarndrop-old"}},
      {{}, {}},
      {{""}, {}},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& p : c.dropped) shown += "[" + p + "]";
    EXPECT_EQ(PathsToUpload(c.dropped), c.uploaded) << shown;
  }
}

}  // namespace
}  // namespace tarn
