/*
 * These tests check CLogView, a read-only plain-text log pane, and LogWriterThread, which feeds it
 * from a CLogQueue. Each view test appends lines with a size bound and a highlight flag, then
 * checks the text, the caret or selection, the failure mark, the file output or the widget
 * settings. The writer test runs a real thread against a temporary registry and pumps the event
 * loop until the view shows the queued lines. It then checks that a settings event rereads
 * LogHiLight before the next line, and that nothing is written after shutdown.
 */
#include "ui/LogView.h"

#include <QFile>
#include <QTextCursor>

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "engine/LogQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"

namespace tarn {
namespace {

// Converts to std::string so that EXPECT_EQ can compare against plain literals.
std::string Text(const CLogView& v) { return v.toPlainText().toStdString(); }

TEST(LogViewTest, LinesAreJoinedAndTrailingSpaceRemoved) {
  CLogView view;
  // A bound of 16384 is far above anything these lines reach, so no trimming happens.
  view.AppendLine("220 ready   \r\n", 16384, false);
  view.AppendLine("USER anonymous\r\n", 16384, false);
  view.AppendLine("  \r\n", 16384, false);  // adds nothing
  // Trailing spaces and CR LF are stripped, lines are joined by a single newline, and there is no
  // newline after the last line.
  EXPECT_EQ(Text(view), "220 ready\nUSER anonymous");
}

TEST(LogViewTest, TrimsToTheNewestMaxSizeOnlyAboveTheBound) {
  const int max = 100;
  CLogView view;
  // Exactly max + 1024 characters: at the bound nothing is cut.
  view.AppendLine(std::string(max + 1024, 'a'), max, false);
  // A single line of exactly max + 1024 characters is kept whole.
  ASSERT_EQ(view.TextLength(), max + 1024);
  view.AppendLine("bbbb", max, false);
  // The text is still at the bound, so "bbbb" is appended untrimmed: 1124 + 1 newline + 4 = 1129 =
  // max + 1024 + 5.
  EXPECT_EQ(view.TextLength(), max + 1024 + 5);

  // Now above the bound: the newest max characters stay, then the line.
  view.AppendLine("cccc", max, false);
  // The text (1129) is now above max + 1024, so it is cut to its newest 100 characters: 95 'a', a
  // newline and "bbbb". Then "\ncccc" adds 5, giving 105.
  EXPECT_EQ(view.TextLength(), max + 5);
  EXPECT_EQ(Text(view), std::string(max - 5, 'a') + "\nbbbb\ncccc");
}

TEST(LogViewTest, HiLightSelectsTheNewestLineElseCaretBeforeIt) {
  CLogView view;
  view.AppendLine("first", 16384, true);
  view.AppendLine("second line", 16384, true);
  // With the highlight flag set, the newest line ends up selected.
  EXPECT_EQ(view.textCursor().selectedText().toStdString(), "second line");

  view.AppendLine("third", 16384, false);
  EXPECT_FALSE(view.textCursor().hasSelection());
  // Without highlight, the caret sits at the start of the newest line; "third" has 5 characters,
  // so the position is the length minus 5.
  EXPECT_EQ(view.textCursor().position(), view.TextLength() - 5);
}

// The failure mark covers the failure line and nothing appended after it,
// so the next failure can still be told apart; a later failure moves it.
TEST(LogViewTest, TheFailureMarkCoversItsLineOnly) {
  CLogView view;
  view.AppendLine("USER bob", 16384, false);
  // The fourth argument marks this line as a failure.
  view.AppendLine("530 Login incorrect.", 16384, false, true);
  view.AppendLine("Connecting to: site", 16384, false);
  // A later highlighted line that is not a failure leaves the failure mark where it is.
  view.AppendLine("220 ready", 16384, true);
  EXPECT_EQ(view.FailureLine().toStdString(), "530 Login incorrect.");
  view.AppendLine("550 No such file", 16384, false, true);
  view.AppendLine("after", 16384, false);
  EXPECT_EQ(view.FailureLine().toStdString(), "550 No such file");
}

TEST(LogViewTest, ReadOnlyAndWrapping) {
  CLogView view;
  EXPECT_TRUE(view.isReadOnly());
  EXPECT_EQ(view.lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(LogViewTest, WritesItsTextToAFile) {
  test::TempDir dir;
  CLogView view;
  view.AppendLine("one", 100, false);
  view.AppendLine("two", 100, false);
  const QString path = QString::fromStdString((dir.path() / "tarn.log").string());
  // The file holds exactly the plain text of the view, with no trailing newline (checked below).
  ASSERT_TRUE(view.WriteTo(path));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll().toStdString(), "one\ntwo");
  // WriteTo reports false when the target folder does not exist.
  EXPECT_FALSE(view.WriteTo(QString::fromStdString((dir.path() / "missing" / "x.log").string())));
}

TEST(LogWriterTest, MovesQueuedLinesAndRereadsHiLightOnSettingsChange) {
  test::TempRegistry registry;
  // Written before the writer starts, in the temporary registry.
  WriteProfileInt(kSettingsSection, "MaxFtpLogSize", 5000);
  CLogQueue queue;
  Event shutdown(Event::Mode::ManualReset);
  Event settings(Event::Mode::AutoReset);
  CLogView view;
  // A line posted before the writer exists still reaches the view.
  queue.Post("220 hello\r\n");
  {
    // The writer's lifetime is this block; it is joined before the block ends.
    LogWriterThread writer(queue, shutdown, settings, &view);
    queue.Post("USER anonymous\r\n");
    ASSERT_TRUE(test::ProcessUntil([&] { return Text(view) == "220 hello\nUSER anonymous"; }));
    // LogHiLight is unset at this point, so lines arrive without a selection.
    EXPECT_FALSE(view.textCursor().hasSelection());
    EXPECT_EQ(GetProfileInt(kSettingsSection, "MaxFtpLogSize", 0), 5000);

    // The settings notice comes before the next line, so the line is
    // written with the new value.
    WriteProfileInt(kSettingsSection, "LogHiLight", 1);
    settings.Set();
    queue.Post("331 password please\r\n");
    // The first two lines take 24 characters, so a length above 25 means the third line is in.
    ASSERT_TRUE(test::ProcessUntil([&] { return view.TextLength() > 25; }));
    EXPECT_EQ(view.textCursor().selectedText().toStdString(), "331 password please");

    shutdown.Set();
    // Join(0) only polls, so the event loop keeps running while the thread stops.
    ASSERT_TRUE(test::ProcessUntil([&] { return writer.Join(0); }));
  }
  // After shutdown nothing more is written.
  queue.Post("late\r\n");
  // Gives the stopped writer every chance to show the late line before the check.
  test::Settle();
  EXPECT_EQ(Text(view).find("late"), std::string::npos);
}

}  // namespace
}  // namespace tarn
