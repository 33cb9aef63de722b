/*
 * Tests how CTransferItem is built for downloads from parsed listing entries, for uploads from
 * local files and as refresh markers, along with the state texts, the ASCII flag rule and the
 * conversion of an item's date into a file time. The TransferItemTest fixture sets the
 * program-wide ASCII list and transfer mode to known values before each test and puts back what it
 * found afterwards. Each test also gets a temporary registry and folder, and listing lines are
 * parsed as a Unix server's output in a fixed date context.
 */
#include "transfer/TransferItem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "model/FTPItem.h"
#include "model/ListingParser.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "transfer/AsciiFiles.h"
#include "transfer/TransferMode.h"

namespace tarn {
namespace {

// 5 × 2^30 = 5368709120, the size in the listing line below; it does not fit in 32 bits.
constexpr uint64_t kFiveGiB = 5ull << 30;

// Pins the time zone for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library's local-time functions pick up the new TZ at once.
    tzset();
  }
  ~ScopedTimeZone() {
    // previous_ records whether TZ existed at all, so a missing one is unset again rather than set
    // to an empty value.
    if (previous_) setenv("TZ", previous_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> previous_;
};

// The program-wide list and mode as a test sets them, restored afterwards.
class TransferItemTest : public ::testing::Test {
 protected:
  // The list and mode are saved before being changed so TearDown can restore them;
  // SwitchToBinaryMode leaves the stored setting untouched.
  void SetUp() override {
    savedList_ = AsciiFiles::Instance().Extensions();
    savedMode_ = GetTransferMode();
    AsciiFiles::Instance().SetExtensions({".txt", ".htm", ".html"});
    SwitchToBinaryMode();
  }
  void TearDown() override {
    AsciiFiles::Instance().SetExtensions(savedList_);
    // Restoring ASCII goes through SetTransferMode, which also writes the setting, but that write
    // lands in this test's temporary registry, which outlives TearDown.
    if (savedMode_ == kTransferAscii) SetTransferMode(kTransferAscii);
    else SwitchToBinaryMode();
  }

  static std::unique_ptr<CFTPItem> Entry(const std::string& line) {
    // The locale and context are built once and shared by every call; "/pub/" is the folder the
    // entry is taken to be in.
    static const DateLocale locale = DateLocale::UsEnglish();
    static const ListingContext context(locale, OleDate::FromParts(2024, 1, 1), 2024);
    ServerKind kind = ServerKind::Unix;
    return ParseListingLine(kind, "/pub/", line, nullptr, context);
  }

  // Declared first, so it is built before the other members and destroyed after them, and SetUp
  // and TearDown both run while it is in place.
  test::TempRegistry registry_;
  test::TempDir dir_;
  std::vector<std::string> savedList_;
  int savedMode_ = kTransferBinary;
};

TEST(TransferStateTest, DisplayTexts) {
  const struct {
    int state;
    const char* text;
  } cases[] = {{0, "Pending"}, {1, "Active"},   {2, "Complete"}, {3, "Error"},
               {4, "Cancelled"}, {5, "Invalid"}, {-1, "Invalid"}, {1000, "Invalid"}};
  // Values 0 to 4 have names; anything outside that range, negative or large, gives "Invalid".
  for (const auto& c : cases) EXPECT_STREQ(TransferStateText(c.state), c.text) << c.state;
  EXPECT_STREQ(TransferStateText(TransferState::Cancelled), "Cancelled");
}

TEST(TransferStateTest, AsciiFlagFollowsTheListThenTheMode) {
  AsciiFiles list;
  list.SetExtensions({".txt", ".htm"});
  const struct {
    const char* name;
    int mode;
    int flag;
  } cases[] = {
      {"readme.txt", 0, 1},   {"README.TXT", 0, 1},  {"page.htm", 1, 1},   {"setup.exe", 0, 0},
      {"setup.exe", 1, 1},    {"archive.txt.gz", 0, 0}, {"notes.gz.txt", 0, 1},
      {"Makefile", 0, 0},     {"Makefile", 1, 1},    {".txt", 0, 1},       {"trailing.", 0, 0},
  };
  // The list decides first: a listed extension, in any case, gives 1 whatever the mode, and
  // otherwise the flag is the mode. Only the last dot counts, so "archive.txt.gz" is binary in
  // mode 0 while "notes.gz.txt" is ASCII; ".txt" alone matches, and "trailing." does not.
  for (const auto& c : cases)
    EXPECT_EQ(AsciiFlagFor(c.name, list, c.mode), c.flag) << c.name << " mode " << c.mode;
}

TEST_F(TransferItemTest, DownloadTakesTheEntryAndTheLocalPath) {
  CProfile profile("Site");
  profile.host = "ftp.example.org";
  // 5368709120 equals kFiveGiB, so the parsed size must keep all 64 bits.
  auto entry = Entry("-rw-r--r-- 1 ftp ftp 5368709120 Aug 21  1996 Big.TXT");
  ASSERT_TRUE(entry && entry->Size() == kFiveGiB);
  CTransferItem item(profile, *entry, "/home/u/Big.TXT");
  EXPECT_EQ(item.name, "Big.TXT");
  EXPECT_EQ(item.source, "/pub/Big.TXT");
  EXPECT_EQ(item.destination, "/home/u/Big.TXT");
  ASSERT_TRUE(item.profile);
  EXPECT_EQ(item.profile->host, "ftp.example.org");
  EXPECT_EQ(item.size, kFiveGiB);
  EXPECT_EQ(item.date, entry->Date());
  // ".TXT" matches the listed ".txt", so the flag is 1 even though SetUp chose binary mode.
  EXPECT_EQ(item.ascii, 1);
  EXPECT_EQ(item.direction, CTransferItem::kDownload);
  EXPECT_EQ(item.marker, 0);
  EXPECT_EQ(item.State(), TransferState::Pending);
  EXPECT_EQ(item.StartOffset(), 0u);
  EXPECT_EQ(item.Rate(), 0u);
  EXPECT_EQ(item.Percent(), 0.0);

  auto binary = Entry("-rw-r--r-- 1 ftp ftp 10 Aug 21  1996 setup.exe");
  EXPECT_EQ(CTransferItem(profile, *binary, "/tmp/setup.exe").ascii, 0);
  // In ASCII mode an unlisted extension also gets 1; the flag is set when an item is built, hence
  // the new item.
  SetTransferMode(kTransferAscii);
  EXPECT_EQ(CTransferItem(profile, *binary, "/tmp/setup.exe").ascii, 1);
}

TEST_F(TransferItemTest, UploadNamesTheFileAndReadsItsWholeSize) {
  // A sparse file above 4 GiB: its size is what counts, not its blocks.
  const std::string path = (dir_.path() / "Readme.TXT").string();
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // ftruncate extends the file with a hole, so its size passes 4 GiB without using disk blocks.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFiveGiB + 7)), 0);
  ::close(fd);
  struct tm when {};
  when.tm_year = 2001 - 1900;
  // tm_mon counts from 0, so 1 is February; tm_isdst of -1 lets mktime decide daylight saving for
  // that date.
  when.tm_mon = 1;
  when.tm_mday = 3;
  when.tm_hour = 4;
  when.tm_min = 5;
  when.tm_sec = 6;
  when.tm_isdst = -1;
  // Access and modification times get the same local time, so the item's date can be compared with
  // FromParts below.
  const struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  CProfile profile("Site");
  CTransferItem item(profile, path, "/pub/");
  EXPECT_EQ(item.name, "Readme.TXT");
  EXPECT_EQ(item.source, path);
  EXPECT_EQ(item.destination, "/pub/Readme.TXT");
  EXPECT_EQ(item.size, kFiveGiB + 7);  // not its low 32 bits (7)
  EXPECT_EQ(item.date, OleDate::FromParts(2001, 2, 3, 4, 5, 6));
  EXPECT_EQ(item.direction, CTransferItem::kUpload);
  EXPECT_TRUE(item.IsUpload());
  EXPECT_EQ(item.ascii, 1);
  EXPECT_EQ(item.State(), TransferState::Pending);
  ASSERT_TRUE(item.profile);
  EXPECT_EQ(item.profile->name, "Site");
  // The round trip to a file time gives the time the file carries.
  EXPECT_EQ(item.FileTimeSeconds(), std::optional<int64_t>(times[1].tv_sec));

  // A file that is not there: size 0, no date.
  CTransferItem missing(profile, (dir_.path() / "gone.bin").string(), "/");
  EXPECT_EQ(missing.name, "gone.bin");
  EXPECT_EQ(missing.destination, "/gone.bin");
  EXPECT_EQ(missing.size, 0u);
  EXPECT_FALSE(missing.date.IsValid());
  // ".bin" is not listed and SetUp left the mode binary, hence 0.
  EXPECT_EQ(missing.ascii, 0);
  // A path without a folder is its own name.
  EXPECT_EQ(CTransferItem(profile, "plain.txt", "/pub/").name, "plain.txt");
}

TEST_F(TransferItemTest, RefreshMarkerCarriesOnlyThePath) {
  // A marker made from a path alone keeps the path as its name and has no profile, endpoints or
  // date.
  CTransferItem marker("/pub/incoming/");
  EXPECT_EQ(marker.name, "/pub/incoming/");
  EXPECT_TRUE(marker.IsMarker());
  EXPECT_EQ(marker.State(), TransferState::Pending);
  EXPECT_TRUE(marker.source.empty());
  EXPECT_TRUE(marker.destination.empty());
  EXPECT_FALSE(marker.profile);
  EXPECT_FALSE(marker.FileTimeSeconds());
}

TEST_F(TransferItemTest, StateRateAndPercentAreStoredAsGiven) {
  CTransferItem item("/x/");
  item.SetState(TransferState::Complete);
  EXPECT_STREQ(item.StateText(), "Complete");
  // An out-of-range state is kept as given and reported as "Invalid".
  item.SetState(static_cast<TransferState>(9));
  EXPECT_STREQ(item.StateText(), "Invalid");
  // Offset and rate hold 64 bits, so 5 GiB comes back unchanged.
  item.SetStartOffset(kFiveGiB);
  item.SetRate(kFiveGiB);
  item.SetPercent(42.5);
  EXPECT_EQ(item.StartOffset(), kFiveGiB);
  EXPECT_EQ(item.Rate(), kFiveGiB);
  EXPECT_EQ(item.Percent(), 42.5);
}

// The date is read as wall-clock time in the current TZ. For example, 1996-08-21 10:25 under CET
// in summer is UTC+2, so 08:25 UTC: 840623100 - 7200 = 840615900; the January date is UTC+1, which
// gives 822216300.
TEST_F(TransferItemTest, FileTimeTakesTheDateAsLocalTime) {
  auto entry = Entry("-rw-r--r-- 1 ftp ftp 10 Aug 21  1996 a.txt");
  CTransferItem item(CProfile("Site"), *entry, "/tmp/a.txt");
  const struct {
    const char* tz;
    OleDate date;
    int64_t utc;
  } cases[] = {
      {"UTC0", OleDate::FromParts(1996, 8, 21, 10, 25, 0), 840623100},
      // Central Europe: summer time in August (UTC+2), winter time in January (UTC+1).
      {"CET-1CEST,M3.5.0,M10.5.0/3", OleDate::FromParts(1996, 8, 21, 10, 25, 0), 840615900},
      {"CET-1CEST,M3.5.0,M10.5.0/3", OleDate::FromParts(1996, 1, 21, 10, 25, 0), 822216300},
  };
  for (const auto& c : cases) {
    // The zone is scoped to the loop body, so TZ is restored after each case.
    ScopedTimeZone tz(c.tz);
    item.date = c.date;
    EXPECT_EQ(item.FileTimeSeconds(), std::optional<int64_t>(c.utc)) << c.tz;
    // Both fields start at -1, so a call that left them untouched would fail the checks below.
    struct timespec ts {-1, -1};
    ASSERT_TRUE(item.GetFileTime(ts)) << c.tz;
    EXPECT_EQ(ts.tv_sec, c.utc);
    EXPECT_EQ(ts.tv_nsec, 0);
  }
  // For an invalid or null date both calls report failure, and GetFileTime leaves ts as it was.
  for (const OleDate& bad : {OleDate::Invalid(), OleDate::Null()}) {
    item.date = bad;
    EXPECT_FALSE(item.FileTimeSeconds());
    struct timespec ts {123, 456};
    EXPECT_FALSE(item.GetFileTime(ts));
    EXPECT_EQ(ts.tv_sec, 123);
    EXPECT_EQ(ts.tv_nsec, 456);
  }
}

}  // namespace
}  // namespace tarn
