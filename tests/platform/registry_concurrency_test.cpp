// Writers in two threads or two processes that change the same file at once
// lose none of each other's values, and readers only ever see whole files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/Registry.h"
#include "tests/support/RegValuePrinter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;
constexpr RegRoot kUser = RegRoot::CurrentUser;
// Each writer writes this many values, so a complete result holds 200 per prefix.
constexpr int kValuesPerWriter = 200;
const RegPath kKey = {"Software", "Tarnwick", "Race"};

// Writes kValuesPerWriter values named prefix + i; the number that failed.
int WriteValues(Registry& reg, const std::string& prefix) {
  int failures = 0;
  for (int i = 0; i < kValuesPerWriter; ++i) {
    RegValue value = RegValue::MakeDword(static_cast<uint32_t>(i));
    // A failed SetValue is counted rather than asserted, so the forked children can report it in
    // their exit status.
    if (reg.SetValue(kUser, kKey, prefix + std::to_string(i), value) != RegStatus::Ok) ++failures;
  }
  return failures;
}

void ExpectAllValuesOf(const Registry& reg, std::initializer_list<std::string> prefixes) {
  std::vector<RegNamedValue> values = reg.EnumValues(kUser, kKey);
  // Checking the total as well as each value catches extra values, not only lost ones.
  EXPECT_EQ(values.size(), prefixes.size() * kValuesPerWriter);
  for (const std::string& prefix : prefixes) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      EXPECT_EQ(reg.QueryValue(kUser, kKey, prefix + std::to_string(i)),
                RegValue::MakeDword(static_cast<uint32_t>(i)))
          << prefix << i;
    }
  }
}

bool AnyDamagedFile(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    // A moved-aside file shows that some read met a file it took for damaged.
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) return true;
  }
  return false;
}

TEST(RegistryConcurrencyTest, TwoThreadsLoseNoValue) {
  for (bool sharedInstance : {true, false}) {
    SCOPED_TRACE(sharedInstance ? "one Registry object" : "one Registry object per thread");
    test::TempDir dir;
    Registry first(dir.path());
    Registry second(dir.path());
    // With sharedInstance both writers go through first; otherwise each has its own Registry on
    // the same folder.
    Registry& other = sharedInstance ? first : second;

    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::atomic<bool> readerSawShrink{false};
    std::thread a([&] { failures += WriteValues(first, "a"); });
    std::thread b([&] { failures += WriteValues(other, "b"); });
    // A reader meanwhile never sees a value disappear.
    std::thread reader([&] {
      // The reader has its own Registry, so it reads the files as the writers leave them.
      Registry reg(dir.path());
      size_t last = 0;
      while (writing) {
        size_t now = reg.EnumValues(kUser, kKey).size();
        // Values are only ever added, so a smaller count would mean a read saw an older file.
        if (now < last) readerSawShrink = true;
        last = now;
      }
    });
    a.join();
    b.join();
    // Cleared only after both writers finish, so the reader covers the whole writing period.
    writing = false;
    reader.join();

    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(readerSawShrink);
    ExpectAllValuesOf(first, {"a", "b"});
    EXPECT_FALSE(AnyDamagedFile(dir.path()));
  }
}

TEST(RegistryConcurrencyTest, TwoProcessesLoseNoValue) {
  test::TempDir dir;
  int start[2];
  // The pipe is a start gate: each child blocks reading one byte until the parent writes.
  ASSERT_EQ(pipe(start), 0);
  pid_t children[2];
  const char* prefixes[2] = {"first", "second"};
  for (int c = 0; c < 2; ++c) {
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      alarm(120);  // bounds the parent's wait should this child hang
      // The child closes its write end, so if the parent dies its read gets end of file and it
      // exits with 2 instead of waiting.
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 1) _exit(2);
      Registry reg(dir.path());
      // _exit skips the test framework's exit handlers in the forked copy; the status is 0 only
      // when every write succeeded.
      _exit(WriteValues(reg, prefixes[c]) == 0 ? 0 : 1);
    }
  }
  close(start[0]);
  // Both children start writing at once.
  ASSERT_EQ(write(start[1], "gg", 2), 2);
  close(start[1]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    // Status 1 means a failed write and 2 a broken start gate.
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  Registry reg(dir.path());
  ExpectAllValuesOf(reg, {"first", "second"});
  EXPECT_FALSE(AnyDamagedFile(dir.path()));
}

}  // namespace
}  // namespace tarn
