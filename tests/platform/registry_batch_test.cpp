// Registry::Batch: the changes of one thread to one root, written in one
// replacement of the root's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/Registry.h"
#include "tests/support/RegValuePrinter.h"
#include "tests/support/RenameCounter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;
const RegPath kKey = {"Software", "Tarnwick", "Batch"};

// Reads the whole file as text, so the file before and after a batch can be compared exactly.
std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RegistryBatchTest : public ::testing::Test {
 protected:
  RegistryBatchTest() {
    std::filesystem::create_directories(dir_.path() / "tarnwick");
    // A file to begin with, so "the old file" means something.
    EXPECT_EQ(reg_.SetValue(kUser, kKey, "Old", RegValue::MakeDword(1)), RegStatus::Ok);
    // Created only after the fixture's first write has replaced the file, so the counts in each
    // test leave that write out.
    renames_.emplace(dir_.path() / "tarnwick", "HKEY_CURRENT_USER.reg");
  }
  std::filesystem::path File() const { return reg_.FilePath(kUser); }

  test::TempDir dir_;
  Registry reg_{dir_.path() / "tarnwick"};
  // Optional because it can only be created once the constructor has made its first write.
  std::optional<test::RenameCounter> renames_;
};

TEST_F(RegistryBatchTest, SingleWritesStillReplaceTheFileEachTime) {
  ASSERT_EQ(reg_.SetValue(kUser, kKey, "A", RegValue::MakeDword(1)), RegStatus::Ok);
  ASSERT_EQ(reg_.SetValue(kUser, kKey, "B", RegValue::MakeDword(2)), RegStatus::Ok);
  // Outside a batch each SetValue replaces the file, so two writes mean two renames.
  EXPECT_EQ(renames_->Count(), 2);
  // renames_ sees 2 because it started counting after the fixture's write, which FileReplacements
  // includes.
  EXPECT_EQ(reg_.FileReplacements(), 3u);  // the fixture's write too
}

TEST_F(RegistryBatchTest, AThousandChangesReplaceTheFileOnceAndReadsInsideSeeThem) {
  const std::string before = FileText(File());
  {
    Registry::Batch batch(reg_, kUser);
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "V" + std::to_string(i);
      ASSERT_EQ(reg_.SetValue(kUser, kKey, name, RegValue::MakeDword(static_cast<uint32_t>(i))), RegStatus::Ok);
      // The batch's own thread reads its changes at once...
      ASSERT_EQ(reg_.QueryValue(kUser, kKey, name), RegValue::MakeDword(static_cast<uint32_t>(i)));
    }
    // The delete acts on the batch's pending state, so a second delete of the same name finds
    // nothing.
    EXPECT_EQ(reg_.DeleteValue(kUser, kKey, "Old"), RegStatus::Ok);
    EXPECT_EQ(reg_.DeleteValue(kUser, kKey, "Old"), RegStatus::NotFound);
    EXPECT_FALSE(reg_.QueryValue(kUser, kKey, "Old"));
    // ...while the file, and so every other thread, still holds the old keys.
    EXPECT_EQ(FileText(File()), before);
    std::optional<RegValue> seenElsewhere;
    // A read from another thread does not see this thread's batch and still finds "Old" in the
    // file.
    std::thread([&] { seenElsewhere = reg_.QueryValue(kUser, kKey, "Old"); }).join();
    EXPECT_EQ(seenElsewhere, RegValue::MakeDword(1));
    EXPECT_EQ(renames_->Count(), 0);
  }
  // Leaving the scope commits the batch with a single replacement.
  EXPECT_EQ(renames_->Count(), 1);
  // 1000 new values, with "Old" deleted, leave exactly 1000.
  EXPECT_EQ(reg_.EnumValues(kUser, kKey).size(), 1000u);
  EXPECT_EQ(reg_.QueryValue(kUser, kKey, "V999"), RegValue::MakeDword(999));
  EXPECT_FALSE(reg_.QueryValue(kUser, kKey, "Old"));
}

TEST_F(RegistryBatchTest, NestedBatchesWriteOnceAtTheEndOfTheOutermost) {
  {
    Registry::Batch outer(reg_, kUser);
    // Only the first batch on this thread and root is outermost; a later one nests in it.
    EXPECT_TRUE(outer.Outermost());
    reg_.SetValue(kUser, kKey, "A", RegValue::MakeSz("a"));
    {
      Registry::Batch inner(reg_, kUser);
      EXPECT_FALSE(inner.Outermost());
      reg_.SetValue(kUser, kKey, "B", RegValue::MakeSz("b"));
      EXPECT_EQ(inner.Commit(), RegStatus::Ok);  // leaves the write to the outer batch
      reg_.SetValue(kUser, kKey, "C", RegValue::MakeSz("c"));
    }
    EXPECT_EQ(renames_->Count(), 0);
    EXPECT_EQ(reg_.QueryValue(kUser, kKey, "C"), RegValue::MakeSz("c"));
    // Only the outermost commit writes the file, carrying A, B and C together.
    EXPECT_EQ(outer.Commit(), RegStatus::Ok);
    EXPECT_EQ(renames_->Count(), 1);
    // After its commit the batch is over: writes go straight to the file.
    reg_.SetValue(kUser, kKey, "D", RegValue::MakeSz("d"));
    EXPECT_EQ(renames_->Count(), 2);
  }
  // The destructor after an explicit commit writes nothing more.
  EXPECT_EQ(renames_->Count(), 2);
  for (const char* name : {"A", "B", "C", "D"}) EXPECT_TRUE(reg_.QueryValue(kUser, kKey, name)) << name;
}

TEST_F(RegistryBatchTest, AnEarlyReturnCommitsWhatWasDone) {
  const auto write = [&]() -> bool {
    Registry::Batch batch(reg_, kUser);
    reg_.SetValue(kUser, kKey, "A", RegValue::MakeDword(1));
    // The query succeeds inside the batch, so the lambda returns before B is set.
    if (reg_.QueryValue(kUser, kKey, "A")) return false;  // leaves early
    reg_.SetValue(kUser, kKey, "B", RegValue::MakeDword(2));
    return true;
  };
  EXPECT_FALSE(write());
  // On the early return the destructor committed A with one rename.
  EXPECT_EQ(renames_->Count(), 1);
  EXPECT_TRUE(reg_.QueryValue(kUser, kKey, "A"));
  EXPECT_FALSE(reg_.QueryValue(kUser, kKey, "B"));
}

TEST_F(RegistryBatchTest, AnExceptionLeavesTheOldFileExactlyAsItWas) {
  const std::string before = FileText(File());
  // Destroying the batch during unwinding drops the set and the delete alike.
  EXPECT_THROW(
      {
        Registry::Batch batch(reg_, kUser);
        reg_.SetValue(kUser, kKey, "A", RegValue::MakeDword(1));
        reg_.DeleteValue(kUser, kKey, "Old");
        throw std::runtime_error("stop half-way");
      },
      std::runtime_error);
  EXPECT_EQ(renames_->Count(), 0);
  EXPECT_EQ(FileText(File()), before);
  EXPECT_FALSE(reg_.QueryValue(kUser, kKey, "A"));

  // An exception through an inner batch, even when the outer scope catches
  // it, drops the whole batch: the file never holds half of a profile.
  {
    Registry::Batch outer(reg_, kUser);
    reg_.SetValue(kUser, kKey, "B", RegValue::MakeDword(2));
    try {
      Registry::Batch inner(reg_, kUser);
      reg_.SetValue(kUser, kKey, "C", RegValue::MakeDword(3));
      throw std::runtime_error("inner");
    } catch (const std::runtime_error&) {
    }
  }
  // The outer batch ends normally yet writes nothing, so B is lost along with C.
  EXPECT_EQ(renames_->Count(), 0);
  EXPECT_EQ(FileText(File()), before);
}

TEST_F(RegistryBatchTest, DiscardDropsEverythingAndAnEmptyBatchWritesNothing) {
  {
    Registry::Batch batch(reg_, kUser);
    reg_.SetValue(kUser, kKey, "A", RegValue::MakeDword(1));
    // Discard also removes the change from what this thread reads.
    batch.Discard();
    EXPECT_FALSE(reg_.QueryValue(kUser, kKey, "A"));
  }
  {
    Registry::Batch batch(reg_, kUser);
    // Setting "Old" to the value it already holds changes nothing, so the batch ends with no
    // write.
    reg_.SetValue(kUser, kKey, "Old", RegValue::MakeDword(1));  // no change
    // This read adds no write either.
    EXPECT_TRUE(reg_.KeyExists(kUser, kKey));
  }
  EXPECT_EQ(renames_->Count(), 0);
}

TEST_F(RegistryBatchTest, TheCommitKeepsWhatOthersWroteMeanwhile) {
  {
    Registry::Batch batch(reg_, kUser);
    reg_.SetValue(kUser, kKey, "Mine", RegValue::MakeDword(1));
    // Another thread (or process) writes while the batch is open.
    std::thread([&] {
      EXPECT_EQ(reg_.SetValue(kUser, kKey, "Theirs", RegValue::MakeDword(2)), RegStatus::Ok);
    }).join();
  }
  // Both values survive: the commit does not overwrite the other thread's write with the batch's
  // older view of the file.
  EXPECT_EQ(reg_.QueryValue(kUser, kKey, "Mine"), RegValue::MakeDword(1));
  EXPECT_EQ(reg_.QueryValue(kUser, kKey, "Theirs"), RegValue::MakeDword(2));
  // One rename for the other thread's direct write and one for the commit.
  EXPECT_EQ(renames_->Count(), 2);
}

TEST_F(RegistryBatchTest, ABatchOnOneRootLeavesOtherRootsAndStoresAlone) {
  Registry other(dir_.path() / "other");
  Registry::Batch batch(reg_, kUser);
  // The batch covers only reg_'s current-user root, so the LocalMachine write and the other
  // Registry's write reach their files at once.
  reg_.SetValue(RegRoot::LocalMachine, kKey, "M", RegValue::MakeDword(1));
  other.SetValue(kUser, kKey, "O", RegValue::MakeDword(1));
  EXPECT_TRUE(std::filesystem::exists(reg_.FilePath(RegRoot::LocalMachine)));
  EXPECT_TRUE(std::filesystem::exists(other.FilePath(kUser)));
  // The counter watches only reg_'s current-user file, which the open batch has not written.
  EXPECT_EQ(renames_->Count(), 0);
}

TEST_F(RegistryBatchTest, ABatchTooLargeForTheFileWritesNothing) {
  // A second Registry on the same folder with a 4096-byte file limit.
  Registry small(dir_.path() / "tarnwick", 4096);
  const std::string before = FileText(File());
  RegStatus status;
  {
    Registry::Batch batch(small, kUser);
    // 200 values of this size exceed 4096 bytes, so the commit refuses to write any of them.
    for (int i = 0; i < 200; ++i) small.SetValue(kUser, kKey, "Value" + std::to_string(i), RegValue::MakeSz("text"));
    // Commit is called explicitly to get its status; the destructor afterwards writes nothing.
    status = batch.Commit();
  }
  EXPECT_EQ(status, RegStatus::TooLarge);
  EXPECT_EQ(FileText(File()), before);
  EXPECT_EQ(renames_->Count(), 0);
}

TEST_F(RegistryBatchTest, StoreValueNamesReplacesTheFileOnce) {
  // StoreValueNames writes the whole list with one replacement.
  ASSERT_TRUE(StoreValueNames(reg_, kUser, kKey, {".txt", ".htm", ".html", ".md"}));
  EXPECT_EQ(renames_->Count(), 1);
  // The names come back in the order they were stored.
  EXPECT_EQ(ValueNames(reg_, kUser, kKey, 260), (std::vector<std::string>{".txt", ".htm", ".html", ".md"}));
}

}  // namespace
}  // namespace tarn
