/*
 * Tests how description-index text is parsed: one line splits into a file name and its
 * description, some words count as dates, and a whole index becomes name/description pairs. Each
 * test first creates a TempRegistry, which supplies the user's locale settings.
 */
#include "folders/DescriptionFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

TEST(DescriptionFilesTest, LinesSplitIntoANameAndADescription) {
  test::TempRegistry registry;  // the user's locale settings
  struct Case {
    const char* line;
    bool named;
    const char* name;
    const char* description;
  };
  // The name is the first word without a trailing '/' or ':'. Number and date words after it are
  // dropped, and a number word also drops the words before it, so "Version 2 of the tool" keeps
  // "of the tool". A tab ends the description, and a line of one word or none gives false.
  const Case cases[] = {
      {"tools.zip  12345  96-08-21  Handy archive tools", true, "tools.zip", "Handy archive tools"},
      {"README  Read this first", true, "README", "Read this first"},
      {"tool.zip  Version 2 of the tool", true, "tool.zip", "of the tool"},  // a digit word cuts too
      {"old.tar  96-08-21", true, "old.tar", ""},                           // only a date
      {"big.iso  123456789", true, "big.iso", ""},                          // only digits
      {"dir/  Source code", true, "dir", "Source code"},
      {"file:  Notes", true, "file", "Notes"},
      {"notes.txt  First part\tsecond part", true, "notes.txt", "First part"},
      {"   indented.txt   Described", true, "indented.txt", "Described"},
      {"lonely", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, description;
    EXPECT_EQ(ParseDescLine(c.line, name, description), c.named) << c.line;
    if (!c.named) continue;
    EXPECT_EQ(name, c.name) << c.line;
    EXPECT_EQ(description, c.description) << c.line;
  }
}

TEST(DescriptionFilesTest, DatesAreTextsWithDashesOrSlashesOrSixDigits) {
  test::TempRegistry registry;
  // Six bare digits count as a date, but five or eight do not, and "-5" and "a-b" are not dates
  // either.
  for (const char* date : {"96-08-21", "08/21/96", "960821"}) EXPECT_TRUE(IsDateText(date)) << date;
  for (const char* other : {"12345", "Version", "-5", "a-b", "99999999"}) EXPECT_FALSE(IsDateText(other)) << other;
}

TEST(DescriptionFilesTest, AFileGivesItsPairsWithoutCommentsOrBlankLines) {
  test::TempRegistry registry;
  // Lines starting with "**" and blank lines are skipped, CRLF and LF both end a line, leading
  // spaces are trimmed, and a last line with no line ending still counts.
  const auto pairs = ParseDescriptions("** this index\r\n\r\nREADME  Read this first\r\n   a.zip  Archive\nlast  Line");
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"README", "Read this first"}, {"a.zip", "Archive"}, {"last", "Line"}}));
}

}  // namespace
}  // namespace tarn
