// The windows of background transfers: the progress window, the Transfer
// Manager, and the main window's close while workers run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "settings/Settings.h"
#include "settings/TempFolder.h"
#include "platform/Event.h"
#include "tests/engine/TransferTestSupport.h"
#include "tests/interop/RealServerSupport.h"
#include "tests/session/SessionTestSupport.h"
#include "tests/support/FakeFtpServer.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "transfer/TransferItem.h"
#include "transfer/TransferList.h"
#include "transfer/TransferProgress.h"
#include "transfer/TransferWorkers.h"
#include "ui/Commands.h"
#include "ui/ConfirmReplace.h"
#include "ui/ContentsList.h"
#include "ui/LogView.h"
#include "ui/MainFrame.h"
#include "ui/TarnwickApp.h"
#include "ui/QtFrameBus.h"
#include "ui/SessionDocument.h"
#include "ui/TransferManager.h"
#include "ui/TransferProgressWindow.h"

namespace tarn {
namespace {

using test::FtpScript;
using test::Reply;

// Tests the progress window, the Transfer Manager and the main frame's handling of background
// transfers. Progress tests drive TransferProgress by hand: its clock lambda reads a local
// counter, so Update, a new counter value and TimerTick together fix the rate and remaining time
// the window shows. Manager tests fill a CTransferList, set item states directly and read model
// cells after RefreshNow or a deferred Refresh. Frame tests run the whole program against a
// scripted fake FTP server, or real servers named in the environment, and poll the event loop
// until rows, log lines or windows show the expected text.
CTransferProgressDlg* ShownProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dlg = qobject_cast<CTransferProgressDlg*>(w); dlg && dlg->isVisible()) return dlg;
  return nullptr;
}

// Converts the label's Qt text to std::string, so expectations can be written as plain literals.
std::string Text(QLabel* label) { return label->text().toStdString(); }

TEST(TransferProgressWindowTest, ShowsTheTextsOfATransferAndCancelSetsTheEvent) {
  Event cancel(Event::Mode::ManualReset);
  uint64_t now = 1000;
  auto item = test::DownloadItem("/pub/report.pdf", 1000000, "/home/u/report.pdf");
  {
    ProgressWindowView view(cancel);
    // The clock returns now by reference, so each later change to now is what TimerTick sees as
    // the elapsed time.
    TransferProgress progress(cancel, nullptr, &view, [&] { return now; });
    progress.Start(*item);
    // The window appears through the event loop rather than during Start, so the test polls for
    // it.
    ASSERT_TRUE(test::ProcessUntil([] { return ShownProgressWindow() != nullptr; }));
    CTransferProgressDlg* window = ShownProgressWindow();
    EXPECT_EQ(window->windowTitle().toStdString(), "Receiving report.pdf");
    EXPECT_EQ(Text(window->TimeText()), "") << "nothing until the first tick";
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->Animation()->Sending());

    struct Case {
      uint64_t bytes;
      uint64_t afterMs;  // since the start
      const char* time;
      const char* speed;
    };
    // 50000 bytes/sec throughout; what is left decides the time text.
    const Case cases[] = {
        {500000, 10000, "10 seconds remaining", "50000 bytes/sec"},
        {950000, 19000, "1 second remaining", "50000 bytes/sec"},
    };
    // Traced: 500000 bytes at 10000 ms is 50000 bytes/sec, and the 500000 left take 10 s; 950000
    // at 19000 ms is again 50000, and the 50000 left take 1 s.
    for (const Case& c : cases) {
      progress.Update(c.bytes);
      now = 1000 + c.afterMs;
      progress.TimerTick();
      ASSERT_TRUE(test::ProcessUntil([&] { return Text(window->TimeText()) == c.time; })) << Text(window->TimeText());
      EXPECT_EQ(Text(window->SpeedText()), c.speed);
      // The bar holds scaled values: 1000000 bytes give a maximum of 62500, a sixteenth, and
      // 500000 bytes a value of 31250.
      EXPECT_EQ(window->Bar()->maximum(), 62500);
      EXPECT_EQ(window->Bar()->value(), static_cast<int>(c.bytes / 16));
    }
    // After the last case, 950000 of 1000000 bytes is the 95% that leads the title.
    EXPECT_EQ(window->windowTitle().toStdString(), "95% Receiving report.pdf");
    EXPECT_EQ(Text(window->CountText()), "report.pdf (950000 of 1000000 bytes transferred)");
    EXPECT_EQ(Text(window->DestinationText()), "To /home/u/report.pdf");

    // Minutes for longer times: 90 s left is one minute, 150 s two.
    auto big = test::DownloadItem("/pub/big.iso", 12500000, "/home/u/big.iso");
    for (const auto& [bytes, afterMs, time] : std::vector<std::tuple<uint64_t, uint64_t, const char*>>{
             {5000000, 100000, "2 minutes remaining"}, {8000000, 160000, "1 minute remaining"}}) {
      // The clock goes back to 1000 before each Start, so afterMs is measured from that Start
      // alone.
      now = 1000;
      // Start is called again on the same progress object, and the assertions on the same window
      // pointer show the one window takes the new file.
      progress.Start(*big);
      progress.Update(bytes);
      now = 1000 + afterMs;
      progress.TimerTick();
      // Traced: 5000000 bytes at 100000 ms and 8000000 at 160000 ms are both 50000 bytes/sec,
      // leaving 7500000 and 4500000 bytes, 150 s and 90 s.
      EXPECT_TRUE(test::ProcessUntil([&] { return Text(window->TimeText()) == time; })) << bytes;
    }

    // A click both sets the manual-reset event and hides the window; the worker is expected to see
    // the event on its own.
    window->CancelButton()->click();
    EXPECT_TRUE(cancel.IsSet());
    EXPECT_FALSE(window->isVisible());
  }
  // The window goes with its view.
  EXPECT_TRUE(test::ProcessUntil([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<CTransferProgressDlg*>(w)) return false;
    return true;
  }));
}

// Collects every progress dialog among the top-level widgets, hidden ones too, unlike
// ShownProgressWindow.
std::vector<CTransferProgressDlg*> ProgressWindows() {
  std::vector<CTransferProgressDlg*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dlg = qobject_cast<CTransferProgressDlg*>(w)) windows.push_back(dlg);
  return windows;
}

TEST(TransferProgressWindowTest, AClosedWindowTakesNewTextsButStaysHiddenUntilTheNextTransferBegins) {
  Event cancel(Event::Mode::ManualReset);
  uint64_t now = 1000;
  auto first = test::DownloadItem("/pub/first.bin", 1000000, "/home/u/first.bin");
  auto second = test::DownloadItem("/pub/second.bin", 2000, "/home/u/second.bin");
  ProgressWindowView view(cancel);
  TransferProgress progress(cancel, nullptr, &view, [&] { return now; });
  progress.Start(*first);
  ASSERT_TRUE(test::ProcessUntil([] { return ShownProgressWindow() != nullptr; }));
  CTransferProgressDlg* window = ShownProgressWindow();
  // Closing the window counts as cancelling: the event is set and the window hides.
  window->close();
  EXPECT_TRUE(cancel.IsSet());
  EXPECT_FALSE(window->isVisible());

  // The transfer reports on until it sees the cancel event.
  progress.Update(500000);
  // 500000 bytes over these 10000 ms give the 50000 bytes/sec checked next.
  now += 10000;
  progress.TimerTick();
  ASSERT_TRUE(test::ProcessUntil([&] { return Text(window->SpeedText()) == "50000 bytes/sec"; }));
  EXPECT_EQ(Text(window->CountText()), "first.bin (500000 of 1000000 bytes transferred)");
  // Runs the event loop for a while, so a delayed show would have had time to happen before the
  // visibility check.
  test::ProcessFor(250);
  EXPECT_FALSE(window->isVisible()) << "a report is no reason to show a window the user closed";

  // The event is manual-reset and stays set after the close; without this Reset the next transfer
  // would start already cancelled.
  cancel.Reset();
  progress.Start(*second);
  ASSERT_TRUE(test::ProcessUntil([&] { return window->isVisible(); }));
  EXPECT_EQ(window->windowTitle().toStdString(), "Receiving second.bin");
  EXPECT_EQ(Text(window->CountText()), "second.bin (0 of 2000 bytes transferred)");
  // Start clears the old file's speed, so 0 of 2000 bytes and an empty speed are shown rather than
  // the first file's figures.
  EXPECT_EQ(Text(window->SpeedText()), "");
}

class TransferManagerTest : public ::testing::Test {
 protected:
  // Gathers the list's items in the order ForEach yields them; the tests index this result as rows
  // of the manager.
  std::vector<CTransferItem*> Items() {
    std::vector<CTransferItem*> items;
    list.ForEach([&](CTransferItem& item) { items.push_back(&item); });
    return items;
  }
  // Reads one cell's display text from the manager's model, the text the user sees in that column.
  std::string Cell(CTransferManagerDlg& m, int row, int column) {
    return m.Model().data(m.Model().index(row, column), Qt::DisplayRole).toString().toStdString();
  }
  // Replaces the whole selection with the given rows, each selected as a full row through its
  // column 0 index.
  void Select(CTransferManagerDlg& m, std::initializer_list<int> rows) {
    m.View()->clearSelection();
    for (int row : rows)
      m.View()->selectionModel()->select(m.Model().index(row, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  test::TempRegistry registry;
  CTransferList list;
};

TEST_F(TransferManagerTest, EveryStateWithItsTextsAndTheLastProgressKept) {
  {
    // A manager over an empty list still has its seven column titles.
    CTransferManagerDlg empty(list);
    EXPECT_EQ(empty.Model().rowCount(), 0);
    std::vector<std::string> titles;
    for (int c = 0; c < 7; ++c)
      titles.push_back(empty.Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Item", "Site", "From", "To", "Status", "Progress", "Bps"}));
  }
  for (const char* name : {"a", "b", "c", "d", "e"})
    list.Add(test::DownloadItem(std::string("/pub/") + name, 100, std::string("/tmp/") + name));
  // The marker is added to the list but gets no row, so the five items keep rows 0 to 4.
  list.AddRefreshMarker("/pub/");
  auto items = Items();
  items[1]->SetState(TransferState::Active);
  items[1]->SetPercent(37.4);
  items[1]->SetRate(51200);
  items[2]->SetState(TransferState::Complete);
  items[3]->SetState(TransferState::Error);
  items[4]->SetState(TransferState::Cancelled);
  CTransferManagerDlg manager(list);
  ASSERT_EQ(manager.Model().rowCount(), 5) << "the refresh marker has no row";
  const char* states[] = {"Pending", "Active", "Complete", "Error", "Cancelled"};
  for (int row = 0; row < 5; ++row) EXPECT_EQ(Cell(manager, row, 4), states[row]);
  EXPECT_EQ(Cell(manager, 1, 0), "b");
  EXPECT_EQ(Cell(manager, 1, 1), "test");
  EXPECT_EQ(Cell(manager, 1, 2), "/pub/b");
  EXPECT_EQ(Cell(manager, 1, 3), "/tmp/b");
  // A percent of 37.4 is shown whole, as 37%.
  EXPECT_EQ(Cell(manager, 1, 5), "37%");
  EXPECT_EQ(Cell(manager, 1, 6), "51200");
  // Row 0 is still Pending and was never given a percent, so its Progress cell is empty rather
  // than 0%.
  EXPECT_EQ(Cell(manager, 0, 5), "") << "no progress before it runs";
  // The state picture differs per state.
  const QModelIndex pending = manager.Model().index(0, 0), done = manager.Model().index(2, 0);
  // Comparing rendered 16-pixel images shows the Pending and Complete icons differ in content, not
  // just in identity.
  EXPECT_NE(manager.Model().data(pending, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage(),
            manager.Model().data(done, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage());

  // Ending keeps the last speed. A completed item is whole whatever its
  // last progress notice said; one that failed keeps its last progress.
  items[1]->SetState(TransferState::Complete);
  manager.RefreshNow();
  EXPECT_EQ(Cell(manager, 1, 4), "Complete");
  EXPECT_EQ(Cell(manager, 1, 5), "100%");
  EXPECT_EQ(Cell(manager, 1, 6), "51200");
  // Item c was set Complete before the manager was built and never had a percent, yet it shows
  // 100%.
  EXPECT_EQ(Cell(manager, 2, 5), "100%") << "completed before the window ever saw it run";
  items[0]->SetState(TransferState::Active);
  items[0]->SetPercent(78);
  manager.RefreshNow();
  // The Active refresh with 78 is needed first, so the manager holds the last progress the Error
  // state then keeps.
  items[0]->SetState(TransferState::Error);
  manager.RefreshNow();
  EXPECT_EQ(Cell(manager, 0, 4), "Error");
  EXPECT_EQ(Cell(manager, 0, 5), "78%");
}

TEST_F(TransferManagerTest, AFailedItemSaysWhyInItsStatusAndItsTooltip) {
  list.Add(test::DownloadItem("/pub/a", 100, "/tmp/a"));
  CTransferItem* item = Items()[0];
  item->SetState(TransferState::Active);
  CTransferManagerDlg manager(list);
  // The reason comes just after the state, as a worker tells it.
  item->SetState(TransferState::Error);
  manager.RefreshNow();
  EXPECT_EQ(Cell(manager, 0, 4), "Error");
  item->SetFailure("550 No such file or directory");
  manager.RefreshNow();
  // The reason follows the state after a colon, and the tooltip repeats the same text in full.
  EXPECT_EQ(Cell(manager, 0, 4), "Error: 550 No such file or directory");
  EXPECT_EQ(manager.Model().data(manager.Model().index(0, 4), Qt::ToolTipRole).toString().toStdString(),
            "Error: 550 No such file or directory");
  // Resubmitted, it no longer says why it failed before.
  Select(manager, {0});
  // Resubmitting puts the item back to Pending and clears its stored failure text.
  manager.ResubmitAction()->trigger();
  EXPECT_EQ(Cell(manager, 0, 4), "Pending");
  EXPECT_EQ(item->Failure(), "");
}

TEST_F(TransferManagerTest, CancelOnlyTouchesPendingItemsAndResubmitOnlyFinishedOnes) {
  for (const char* name : {"a", "b", "c"}) list.Add(test::DownloadItem(std::string("/pub/") + name, 1, "/tmp/x"));
  auto items = Items();
  items[1]->SetState(TransferState::Active);
  items[2]->SetState(TransferState::Error);
  CTransferManagerDlg manager(list);
  Select(manager, {1});
  // With only the Active row selected, neither Cancel nor Resubmit applies.
  EXPECT_FALSE(manager.CancelAction()->isEnabled()) << "an active item is cancelled in its progress window";
  EXPECT_FALSE(manager.ResubmitAction()->isEnabled());
  Select(manager, {0, 1});
  // With a Pending row in the selection, Cancel is enabled even though the Active row is selected
  // too.
  EXPECT_TRUE(manager.CancelAction()->isEnabled());
  manager.CancelAction()->trigger();
  EXPECT_EQ(items[0]->State(), TransferState::Cancelled);
  // The Active item is left running, while the Pending one becomes Cancelled.
  EXPECT_EQ(items[1]->State(), TransferState::Active);
  EXPECT_EQ(Cell(manager, 0, 4), "Cancelled");
  ASSERT_TRUE(list.WorkEvent().TryAcquire());  // the appends' wake-up
  manager.SelectAll();
  EXPECT_TRUE(manager.ResubmitAction()->isEnabled());
  // Over all three rows, the Cancelled and Error items go back to Pending and the Active one is
  // untouched.
  manager.ResubmitAction()->trigger();
  EXPECT_EQ(items[0]->State(), TransferState::Pending);
  EXPECT_EQ(items[1]->State(), TransferState::Active);
  EXPECT_EQ(items[2]->State(), TransferState::Pending);
  EXPECT_TRUE(list.WorkEvent().TryAcquire()) << "resubmitting wakes the dispatcher";
  // Everything was selected, so inverting leaves no selected rows.
  manager.InvertSelection();
  EXPECT_TRUE(manager.View()->selectionModel()->selectedRows().empty());
}

TEST_F(TransferManagerTest, AHundredChangesAreShownInOneRefresh) {
  list.Add(test::DownloadItem("/pub/a", 1, "/tmp/a"));
  CTransferManagerDlg manager(list);
  const int before = manager.Refreshes();
  for (int i = 0; i < 100; ++i) {
    Items()[0]->SetPercent(i);
    // Refresh only asks for a later read; a hundred calls before the event loop runs add up to a
    // single refresh.
    manager.Refresh();
  }
  EXPECT_EQ(manager.Refreshes(), before) << "nothing is read again at once";
  // Letting the event loop run performs the pending refresh exactly once.
  ASSERT_TRUE(test::ProcessUntil([&] { return manager.Refreshes() > before; }));
  EXPECT_EQ(manager.Refreshes(), before + 1);
}

TEST_F(TransferManagerTest, ARefreshSignalsOnlyTheCellsWhoseTextOrPictureChanged) {
  for (const char* name : {"a", "b", "c"}) list.Add(test::DownloadItem(std::string("/pub/") + name, 100, "/tmp/x"));
  auto items = Items();
  items[0]->SetState(TransferState::Active);
  items[0]->SetPercent(10);
  items[2]->SetState(TransferState::Active);
  items[2]->SetPercent(20);
  items[2]->SetRate(1000);
  CTransferManagerDlg manager(list);
  using At = std::pair<int, int>;  // row, column
  std::vector<std::pair<At, At>> signalled;
  // Records the first and last index of each dataChanged, so a signal that covers several cells
  // would show up as a range.
  QObject::connect(&manager.Model(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex& to) {
                     signalled.push_back({{from.row(), from.column()}, {to.row(), to.column()}});
                   });
  const struct {
    const char* what;
    std::function<void()> change;
    std::vector<At> cells;  // each signalled alone
  } cases[] = {
      {"nothing changed", [] {}, {}},
      {"a percent within the same whole percent", [&] { items[2]->SetPercent(20.2); }, {}},
      {"one row's percent", [&] { items[2]->SetPercent(21); }, {{2, 5}}},
      {"one row's rate", [&] { items[0]->SetRate(4096); }, {{0, 6}}},
      {"one row's state", [&] { items[0]->SetState(TransferState::Error); }, {{0, 0}, {0, 4}}},
      {"a row's completion, at 100%", [&] { items[2]->SetState(TransferState::Complete); }, {{2, 0}, {2, 4}, {2, 5}}},
      {"a finished row's percent", [&] { items[0]->SetPercent(100); }, {}},
  };
  for (const auto& c : cases) {
    // The cases run in order on the same items, so each starts from the state the previous one
    // left.
    c.change();
    // Clearing after the change and before RefreshNow keeps only the refresh's own signals.
    signalled.clear();
    manager.RefreshNow();
    std::vector<std::pair<At, At>> expected;
    // Each expected cell is its own single-cell range.
    for (const At& cell : c.cells) expected.push_back({cell, cell});
    // Traced: 20 to 20.2 still shows 20%, so nothing is signalled; 21 shows 21% and signals (2,5);
    // Error changes the icon and the status, (0,0) and (0,4); Complete also changes the percent to
    // 100%, adding (2,5); row 0, already Error, keeps showing its last percent, so SetPercent(100)
    // signals nothing.
    EXPECT_EQ(signalled, expected) << c.what;
  }
  EXPECT_EQ(Cell(manager, 2, 5), "100%");
  EXPECT_EQ(Cell(manager, 0, 6), "4096");
  EXPECT_EQ(Cell(manager, 0, 4), "Error");
  EXPECT_EQ(Cell(manager, 2, 4), "Complete");
}

TEST_F(TransferManagerTest, TheWindowRectangleIsKeptOnlyFromTheNormalState) {
  {
    CTransferManagerDlg manager(list);
    manager.show();
    manager.move(120, 80);
    manager.resize(500, 300);
    // Waits for the move and resize to take effect before the close stores the rectangle.
    test::Settle();
    manager.close();
  }
  EXPECT_EQ(GetProfileInt(kSettingsSection, "TManLeft", -1), 120);
  // The stored values are edges: the bottom is 80 + 300 = 380, and the right edge checked later is
  // 120 + 500 = 620.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "TManBottom", -1), 380);
  {
    CTransferManagerDlg again(list);
    // A new manager reads the stored rectangle back into its position and size.
    EXPECT_EQ(again.pos(), QPoint(120, 80));
    EXPECT_EQ(again.size(), QSize(500, 300));
    again.showMaximized();
    test::Settle();
    again.close();
  }
  // Still 620 from the first window: closing while maximised left the stored edges as they were.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "TManRight", -1), 620) << "a maximised window stores nothing";
}

// The real window, document and workers with the program's transfer list.
class FrameTransfersTest : public ::testing::Test {
 protected:
  // Points the program's temp folder at the scratch folder, with a trailing slash, and scripts the
  // fake server's login, system, type and folder-change replies that every test's session needs.
  FrameTransfersTest() {
    SetTheTempFolder(scratch.Path() + "/");
    server.On("USER", Reply("230 Welcome\r\n"))
        .On("SYST", Reply("215 UNIX Type: L8\r\n"))
        .On("TYPE", Reply("200 Type set\r\n"))
        .On("CWD", Reply("250 OK\r\n"));
  }
  // A profile for the fake server with no retry delay, so failed items are not left waiting.
  CProfile Site() {
    CProfile p = test::FakeSiteProfile(server.Port());
    p.retryDelay = 0;
    return p;
  }

  test::TempRegistry registry;
  test::ScratchFolder scratch;
  test::FakeFtpServer server;
};

TEST_F(FrameTransfersTest, ClosingDuringATransferHidesTheWindowUntilTheLastWorkerEnds) {
  // The 1500 ms pause before the reply keeps the worker active when the frame is closed.
  server.On("RETR /pub/slow.txt", FtpScript{test::Pause(1500), Reply("150 Opening\r\n"), test::DataSend("hello"),
                                            Reply("226 Done\r\n")});
  CTarnwickApp program;
  CMainFrame& frame = program.Frame();
  frame.show();
  program.Transfers().AddDownload(Site(), test::RemoteFile("/pub/slow.txt", 5), scratch / "slow.txt");
  // The frame is closed only once a worker holds the transfer; the test is about a close during a
  // transfer.
  ASSERT_TRUE(test::ProcessUntil([&] { return frame.Workers().ActiveWorkers() == 1; }));
  frame.close();
  EXPECT_FALSE(frame.isVisible());
  // Hidden but not yet closed: the frame waits for the running worker.
  EXPECT_FALSE(frame.Closed());
  // The transfer stays in sight while the hidden window waits for it.
  ASSERT_NE(frame.TransferManager(), nullptr);
  EXPECT_TRUE(frame.TransferManager()->isVisible());
  // The frame finishes closing by itself once the worker ends.
  ASSERT_TRUE(test::ProcessUntil([&] { return frame.Closed(); }));
  EXPECT_TRUE(program.ShutDown());
  // The download ran to the end despite the close, so the file holds the full reply.
  EXPECT_EQ(test::ReadAll(scratch / "slow.txt"), "hello");
}

TEST_F(FrameTransfersTest, TheWindowOfAnEndedTransferThreadIsReusedWithTheNextFilesTexts) {
  CTarnwickApp program;
  program.Frame().show();
  Event cancel(Event::Mode::ManualReset);
  uint64_t now = 1000;
  auto old = test::DownloadItem("/pub/old.bin", 1000000, "/home/u/old.bin");
  auto next = test::DownloadItem("/pub/next.txt", 70000, "/home/u/next.txt");
  QPointer<CTransferProgressDlg> window;
  {
    ProgressWindowView view(cancel);
    TransferProgress progress(cancel, nullptr, &view, [&] { return now; });
    progress.Start(*old);
    // 500000 bytes over 10000 ms leave 500000 at 50000 bytes/sec, the 10 seconds waited for below.
    progress.Update(500000);
    now += 10000;
    progress.TimerTick();
    ASSERT_TRUE(test::ProcessUntil([&] {
      window = ShownProgressWindow();
      return window && Text(window->TimeText()) == "10 seconds remaining";
    }));
    // Hides the window before the view goes out of scope at the end of this block.
    view.Hide();
  }
  ASSERT_TRUE(test::ProcessUntil([&] { return !window || !window->isVisible(); }));
  // With the program running, the window outlives its view and is kept hidden for reuse, not
  // destroyed.
  ASSERT_FALSE(window.isNull()) << "kept";
  ASSERT_EQ(ProgressWindows(), std::vector<CTransferProgressDlg*>{window.data()});

  // Two transfer threads begin together: one gets the kept window, the
  // other a new one.
  Event otherCancel(Event::Mode::ManualReset);
  // This new view shares the first cancel event, so a click on whichever window it gets must set
  // cancel.
  ProgressWindowView view(cancel);
  ProgressWindowView other(otherCancel);
  TransferProgress progress(cancel, nullptr, &view, [&] { return now; });
  TransferProgress otherProgress(otherCancel, nullptr, &other, [&] { return now; });
  progress.Start(*next);
  // Both start before any event is handled, so which of the two gets the kept window is not fixed;
  // the checks below allow either.
  otherProgress.Start(*old);
  ASSERT_TRUE(test::ProcessUntil([&] {
    int shown = 0;
    for (CTransferProgressDlg* w : ProgressWindows()) shown += w->isVisible();
    return shown == 2;
  }));
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(ProgressWindows().size(), 2u);
  const bool reusedForNext = window->windowTitle() == QStringLiteral("Receiving next.txt");
  CTransferProgressDlg* nextWindow = reusedForNext ? window.data() : nullptr;
  // If the kept window went to the other transfer, next.txt is found among the new windows by its
  // title.
  for (CTransferProgressDlg* w : ProgressWindows())
    if (w->windowTitle() == QStringLiteral("Receiving next.txt")) nextWindow = w;
  ASSERT_NE(nextWindow, nullptr);
  EXPECT_EQ(Text(nextWindow->CountText()), "next.txt (0 of 70000 bytes transferred)");
  EXPECT_EQ(Text(nextWindow->DestinationText()), "To /home/u/next.txt");
  // The kept window's old texts, such as 10 seconds remaining, must not carry over to the next
  // file.
  EXPECT_EQ(Text(nextWindow->TimeText()), "") << "nothing of the old file's until the first tick";
  EXPECT_EQ(Text(nextWindow->SpeedText()), "");
  // 70000 bytes give a bar maximum of 35000, half the size.
  EXPECT_EQ(nextWindow->Bar()->maximum(), 35000);
  EXPECT_EQ(nextWindow->Bar()->value(), 0);

  // Cancel reaches the thread that has the window now, and only that one.
  window->CancelButton()->click();
  // Whichever transfer holds the kept window now, only its event is set by the click.
  EXPECT_TRUE((reusedForNext ? cancel : otherCancel).IsSet());
  EXPECT_FALSE((reusedForNext ? otherCancel : cancel).IsSet());
}

TEST_F(FrameTransfersTest, TheManagerFollowsAWorkerAndResubmitRunsAnErroredItemAgain) {
  // The first run gets a 550 reply, so the item ends in Error.
  server.Set("RETR /pub/flaky.txt", FtpScript{Reply("550 Not now\r\n")});
  CTarnwickApp program;
  CTransferManagerDlg* manager = program.Frame().ShowTransferManager();
  // Rows before the add, so row is the index of the new item.
  const int row = manager->Model().rowCount();
  program.Transfers().AddDownload(Site(), test::RemoteFile("/pub/flaky.txt", 5), scratch / "flaky.txt");
  auto status = [&] {
    return manager->Model().data(manager->Model().index(row, 4), Qt::DisplayRole).toString().toStdString();
  };
  ASSERT_TRUE(test::ProcessUntil([&] { return status() == "Error: 550 Not now"; })) << status();
  // Replaces the script, so the resubmitted run receives data and completes.
  server.Set("RETR /pub/flaky.txt", FtpScript{Reply("150 Opening\r\n"), test::DataSend("again"), Reply("226 Done\r\n")});
  manager->View()->selectionModel()->select(manager->Model().index(row, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  manager->ResubmitAction()->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return status() == "Complete"; })) << status();
  EXPECT_EQ(test::ReadAll(scratch / "flaky.txt"), "again");
}

// A background item that fails says why in its row and in the log, as a
// foreground transfer does: refused, lost, timed out or a local file.
TEST_F(FrameTransfersTest, AFailedBackgroundItemSaysWhyInItsRowAndInTheLog) {
  // A short connection timeout, so the 3000 ms pause in the silent case outlasts it and ends as
  // Timed out.
  WriteProfileInt(kSettingsSection, "ConnectTimeout", 1);
  // The path plain/local.bin goes under this ordinary file, so the local file cannot be opened and
  // the transfer fails on the local side.
  test::WriteAll(scratch / "plain", "a file, not a folder");
  struct Case {
    const char* remote;
    FtpScript script;
    std::string local;
    std::string why;
  } cases[] = {
      {"/pub/refused.bin", FtpScript{Reply("550 refused.bin: No such file or directory\r\n")}, scratch / "refused.bin",
       "550 refused.bin: No such file or directory"},
      {"/pub/lost.bin", FtpScript{Reply("150 Opening\r\n"), test::DataSend("part"), test::CloseControl()},
       scratch / "lost.bin", "Connection lost: The server closed the connection"},
      {"/pub/silent.bin", FtpScript{test::Pause(3000)}, scratch / "silent.bin",
       "Timed out: The server did not answer in time"},
      {"/pub/local.bin", FtpScript{Reply("150 Opening\r\n"), test::DataSend("data"), Reply("226 Done\r\n")},
       scratch / "plain/local.bin", "Local file: Unable to open output file: " + scratch / "plain/local.bin"},
  };
  CTarnwickApp program;
  CTransferManagerDlg* manager = program.Frame().ShowTransferManager();
  std::string box;
  for (Case& c : cases) {
    SCOPED_TRACE(c.remote);
    server.Set(std::string("RETR ") + c.remote, c.script);
    const int row = manager->Model().rowCount();
    program.Transfers().AddDownload(Site(), test::RemoteFile(c.remote, 4), c.local);
    // Only the local-file case raises a message box; its text is captured into box so the test can
    // check it.
    if (c.why.rfind("Local file", 0) == 0) test::CloseNextBox(&box);
    auto cell = [&](int role) {
      return manager->Model().data(manager->Model().index(row, 4), role).toString().toStdString();
    };
    const std::string status = "Error: " + c.why;
    // The status and its tooltip carry the same reason, and the log's failure line repeats it
    // after the remote path.
    EXPECT_TRUE(test::ProcessUntil([&] { return cell(Qt::DisplayRole) == status; })) << cell(Qt::DisplayRole);
    EXPECT_EQ(cell(Qt::ToolTipRole), status);
    const std::string line = std::string("Transfer failed: ") + c.remote + ": " + c.why;
    EXPECT_TRUE(test::ProcessUntil([&] { return program.Frame().LogView()->FailureLine().toStdString() == line; }))
        << program.Frame().LogView()->FailureLine().toStdString();
  }
  EXPECT_EQ(box, "Unable to open output file: " + scratch / "plain/local.bin");
}

// Against the real servers: a background download of a file that is not
// there ends in Error, and its row and the log name the server's refusal,
// its 550 and its text.
TEST(FrameTransfersRealServerTest, ARefusedBackgroundItemNamesThe550AndItsText) {
  const std::vector<std::string> up = test::SplitList(test::Env("TARN_FTP_SERVERS_UP").value_or(""));
  // With no real servers listed in the environment the test is skipped rather than failed.
  if (up.empty()) GTEST_SKIP() << "run through bash tests/support/ftp-servers.sh run -- ctest ...";
  test::TempRegistry registry;
  test::ScratchFolder scratch;
  SetTheTempFolder(scratch.Path() + "/");
  CTarnwickApp program;
  CTransferManagerDlg* manager = program.Frame().ShowTransferManager();
  for (const std::string& server : up) {
    SCOPED_TRACE(server);
    // Each server's port comes from its own environment variable, keyed by the server's name.
    const std::optional<std::string> port = test::Env("TARN_FTP_" + test::EnvKeyOf(server) + "_PORT");
    ASSERT_TRUE(port);
    CProfile site(server);
    site.host = "127.0.0.1";
    site.port = std::stoi(*port);
    site.login = "anonymous";
    site.password = "me@example.org";
    site.anonymous = 1;
    // Anonymous login in passive mode on the local address.
    site.pasvMode = 1;
    const int row = manager->Model().rowCount();
    program.Transfers().AddDownload(site, test::RemoteFile("/pub/no-such-file.bin", 10), scratch / "missing.bin");
    auto status = [&] {
      return manager->Model().data(manager->Model().index(row, 4), Qt::DisplayRole).toString().toStdString();
    };
    // Only the 550 prefix is fixed, since the text after it is each server's own.
    ASSERT_TRUE(test::ProcessUntil([&] { return status().rfind("Error: 550 ", 0) == 0; })) << status();
    const std::string why = status().substr(std::string("Error: ").size());
    // Longer than 550 and a space, so the server's text after the code reached the row.
    EXPECT_GT(why.size(), std::string("550 ").size()) << "the server's text too";
    const std::string line = "Transfer failed: /pub/no-such-file.bin: " + why;
    EXPECT_TRUE(test::ProcessUntil([&] { return program.Frame().LogView()->FailureLine().toStdString() == line; }))
        << program.Frame().LogView()->FailureLine().toStdString();
  }
}

// A folder download asks whether to replace a file as its listing comes
// in. While the question is open the two background downloads end: their
// rows say so, Complete at 100%, before the user has answered.
TEST_F(FrameTransfersTest, TheManagerFollowsTheWorkersWhileAFolderDownloadAsksToReplace) {
  // These settings are written before the program is built, so it starts with them.
  WriteProfileInt(kSettingsSection, "TransferMethod", 1);
  WriteProfileInt(kSettingsSection, "LimitTransfers", 0);
  const std::string big(200000, 'b');
  // Two LIST replies in turn: the first listing, with the folder sub, and the next, with x.txt
  // inside it.
  server.On("PWD", Reply("257 \"/\" is current\r\n"))
      .On("LIST", test::Listing("drwxr-xr-x 2 u g 4096 Mar 05  2024 sub\r\n"))
      .On("LIST", test::Listing("-rw-r--r-- 1 u g 5 Mar 05  2024 x.txt\r\n"));
  for (const char* name : {"RETR /pub/one.bin", "RETR /pub/two.bin"})
    server.On(name, FtpScript{Reply("150 Opening\r\n"), test::DataSend(big, 4000, 40), Reply("226 Done\r\n")});
  const std::string downloads = scratch / "dl/";
  std::filesystem::create_directories(downloads + "sub");
  // An existing x.txt in the download folder makes the folder download ask whether to replace it.
  test::WriteAll(downloads + "sub/x.txt", "old!!");

  CTarnwickApp program;
  CMainFrame& frame = program.Frame();
  program.ShowMainWindow();
  CTransferManagerDlg* manager = frame.ShowTransferManager();
  CProfile site = Site();
  site.downloadPath = downloads;
  frame.ConnectWithProfile(site);
  CFTPList& list = *frame.ContentsList();
  // The folder list must be loaded and show sub before it can be selected.
  ASSERT_TRUE(test::ProcessUntil([&] { return !list.IsBusy() && test::RowOf(list, "sub") >= 0; }));

  const int first = manager->Model().rowCount();
  program.Transfers().AddDownload(Site(), test::RemoteFile("/pub/one.bin", big.size()), scratch / "one.bin");
  program.Transfers().AddDownload(Site(), test::RemoteFile("/pub/two.bin", big.size()), scratch / "two.bin");
  auto cell = [&](int row, int column) {
    return manager->Model().data(manager->Model().index(row, column), Qt::DisplayRole).toString().toStdString();
  };
  auto rowsSay = [&](const std::string& status) {
    return cell(first, 4) == status && cell(first + 1, 4) == status;
  };
  // Both background items must be running before the folder download begins its question.
  ASSERT_TRUE(test::ProcessUntil([&] { return rowsSay("Active"); }));

  // The user's part: the question waits until the rows show both ends
  // (or the hang guard gives up once the transfers are over), then No.
  bool asked = false, shownWhileAsked = false, answered = false;
  QElapsedTimer overSince;
  QTimer user;
  // Every 20 ms, while the replace question is the active modal window, checks whether both rows
  // already show Complete at 100%, and answers No once they do.
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* question = qobject_cast<CConfirmReplaceDlg*>(QApplication::activeModalWidget());
    if (!question) return;
    asked = true;
    shownWhileAsked = rowsSay("Complete") && cell(first, 5) == "100%" && cell(first + 1, 5) == "100%";
    // Once no items are pending and no workers are active, the timer starts, so the question is
    // answered after 10 s even if the rows never show the ends.
    const bool over = program.Transfers().CountPending() == 0 && program.Workers().ActiveWorkers() == 0;
    if (over && !overSince.isValid()) overSince.start();
    if (shownWhileAsked || (overSince.isValid() && overSince.elapsed() > 10000)) {
      question->findChild<QPushButton*>(QStringLiteral("No"))->click();
      answered = true;
    }
  });
  user.start(20);
  list.Selection()->setCurrentIndex(list.Model().index(test::RowOf(list, "sub"), 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  frame.UpdateCommandStates();
  // The download is triggered after the timer starts, so the timer is already running when the
  // question opens and blocks.
  frame.Action(ID_FILE_DOWNLOAD)->trigger();
  ASSERT_TRUE(test::ProcessUntil([&] { return answered; }));
  EXPECT_TRUE(asked);
  EXPECT_TRUE(shownWhileAsked) << cell(first, 4) << " " << cell(first, 5) << ", " << cell(first + 1, 4) << " "
                               << cell(first + 1, 5);
  // No was answered, so the old x.txt keeps its content.
  EXPECT_EQ(test::ReadAll(downloads + "sub/x.txt"), "old!!");
  EXPECT_EQ(test::ReadAll(scratch / "one.bin"), big);
  EXPECT_EQ(test::ReadAll(scratch / "two.bin"), big);
}

}  // namespace
}  // namespace tarn
