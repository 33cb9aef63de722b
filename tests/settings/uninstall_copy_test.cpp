// The uninstall hand-off's private copy of setup.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/UninstallCopy.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

TEST(UninstallCopyTest, CopiesSetupIntoAFreshPrivateFolder) {
  test::TempDir program, temp;
  const std::string folder = program.path().string() + "/";
  { std::ofstream(folder + "setup", std::ios::binary) << std::string("setup\0bytes", 11); }
  // The text written above holds an embedded NUL (length 11), so the copy must be byte-exact
  // rather than ending at the NUL.
  const UninstallCopy first = CopySetupForUninstall(folder, temp.path().string() + "/");
  // The temporary folder is given once with and once without a trailing slash, and both work.
  const UninstallCopy second = CopySetupForUninstall(folder, temp.path().string());
  for (const UninstallCopy* copy : {&first, &second}) {
    ASSERT_EQ(copy->outcome, UninstallCopy::Outcome::Copied);
    const fs::path path(copy->path);
    EXPECT_EQ(path.filename(), "setup");
    // The copy lies in its own "tarn-uninstall-" folder directly inside the temporary folder.
    EXPECT_EQ(path.parent_path().parent_path(), temp.path());
    EXPECT_EQ(path.parent_path().filename().string().rfind("tarn-uninstall-", 0), 0u);
    struct stat info {};
    ASSERT_EQ(stat(path.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else can replace the copy";
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::stringstream bytes;
    bytes << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(bytes.str(), std::string("setup\0bytes", 11));
  }
  // Each call makes a new folder, so two copies never share a path.
  EXPECT_NE(first.path, second.path);
  EXPECT_TRUE(fs::exists(folder + "setup")) << "the installation keeps its setup";
}

TEST(UninstallCopyTest, AMissingSetupOrAnUnusableTemporaryFolderCopiesNothing) {
  test::TempDir program, temp;
  const std::string folder = program.path().string() + "/";
  // No setup in the program folder gives Missing.
  EXPECT_EQ(CopySetupForUninstall(folder, temp.path().string()).outcome, UninstallCopy::Outcome::Missing);
  fs::create_directory(folder + "setup");
  // A directory named setup also gives Missing.
  EXPECT_EQ(CopySetupForUninstall(folder, temp.path().string()).outcome, UninstallCopy::Outcome::Missing)
      << "a folder is no program";
  fs::remove(folder + "setup");
  { std::ofstream(folder + "setup") << "setup"; }
  // A temporary folder that does not exist gives Failed with an empty path and leaves nothing
  // behind in temp.
  const UninstallCopy failed = CopySetupForUninstall(folder, temp.path().string() + "/no/such/folder");
  EXPECT_EQ(failed.outcome, UninstallCopy::Outcome::Failed);
  EXPECT_TRUE(failed.path.empty());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace tarn
