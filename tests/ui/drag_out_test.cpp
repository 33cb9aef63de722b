// What a drag out of the program offers drop targets, and Ark's D-Bus
// route answered through a real session bus (gdbus as the caller, as
// Dolphin calls it).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrl>

#include <string>
#include <vector>

#include "tests/engine/TransferTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/ArkDndExtract.h"
#include "ui/RemoteDragData.h"

namespace tarn {
namespace {

// Two file entries, sizes 5 and 7, whose paths hold a blank, a percent sign and non-ASCII bytes;
// the format tests share them.
std::vector<RemoteEntry> TwoEntries() {
  return {RemoteEntry(test::RemoteFile("/pub/a b%.txt", 5)), RemoteEntry(test::RemoteFile("/pub/r\xc3\xa9sum\xc3\xa9", 7))};
}

TEST(RemoteDragDataTest, TheRoutesOfferedAndNeverAUriList) {
  struct Case {
    bool xds;
    bool ark;
    QStringList formats;
  };
  const QString xds = RemoteDragData::kXdsFormat, service = RemoteDragData::kArkServiceFormat,
                path = RemoteDragData::kArkPathFormat, own = RemoteDragData::kRemoteItemsFormat;
  // Each case turns the XDS answer and the Ark object on or off. Formats come in a fixed order:
  // XDS, then the two Ark formats, then the program's own format, which every case offers.
  const Case cases[] = {
      {true, true, {xds, service, path, own}},
      {true, false, {xds, own}},
      {false, true, {service, path, own}},
      {false, false, {own}},
  };
  for (const Case& c : cases) {
    RemoteDragData data(TwoEntries(), c.xds ? RemoteDragData::XdsAnswer([] { return QByteArray("S"); }) : nullptr,
                        c.ark ? RemoteDragData::ArkObject{":1.42", "/DndExtract/1"} : RemoteDragData::ArkObject{});
    EXPECT_EQ(data.formats(), c.formats) << c.xds << c.ark;
    // Whichever routes are on, no URL list or text is offered, and asking for text/uri-list still
    // gives empty data.
    EXPECT_FALSE(data.hasUrls());
    EXPECT_FALSE(data.hasFormat(QStringLiteral("text/uri-list")));
    EXPECT_FALSE(data.hasText());
    EXPECT_TRUE(data.data(QStringLiteral("text/uri-list")).isEmpty());
    EXPECT_EQ(data.hasFormat(service), c.ark);
    if (c.ark) {
      // The Ark formats carry the service name and object path exactly as they were given.
      EXPECT_EQ(data.data(service), QByteArray(":1.42"));
      EXPECT_EQ(data.data(path), QByteArray("/DndExtract/1"));
    }
  }
}

TEST(RemoteDragDataTest, TheXdsAnswerIsAskedForOnlyWhenATargetWantsIt) {
  int asked = 0;
  // The XDS answer is a callback that counts its calls, so the test can show it runs only when the
  // XDS format is read.
  RemoteDragData data(TwoEntries(), [&] { ++asked; return QByteArray("E"); }, {});
  data.formats();
  data.data(RemoteDragData::kRemoteItemsFormat);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(data.data(RemoteDragData::kXdsFormat), QByteArray("E"));
  EXPECT_EQ(asked, 1);
}

TEST(RemoteDragDataTest, OurOwnWindowsReadTheRemotePathsBack) {
  const std::vector<RemoteEntry> entries = {RemoteEntry(test::RemoteFile("/pub/a b%.txt", 5)),
                                            RemoteEntry(test::RemoteFile("/pub/r\xc3\xa9sum\xc3\xa9", 7))};
  // RemotePaths reads the paths back from the program's own format. The foreign mime data below
  // holds only a local file URL and gives no paths.
  RemoteDragData data(entries, nullptr, {});
  EXPECT_EQ(RemoteDragData::RemotePaths(data),
            (std::vector<std::string>{"/pub/a b%.txt", "/pub/r\xc3\xa9sum\xc3\xa9"}));
  QMimeData foreign;
  foreign.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x"))});
  EXPECT_TRUE(RemoteDragData::RemotePaths(foreign).empty());
}

TEST(ArkDndExtractTest, AGdbusCallNamesTheFolderAndReturnsAtOnce) {
  // Skipped when there is no session bus or no gdbus tool.
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
  const QString gdbus = QStandardPaths::findExecutable(QStringLiteral("gdbus"));
  if (gdbus.isEmpty()) GTEST_SKIP() << "gdbus is not installed";
  ArkDndExtract ark;
  ASSERT_TRUE(ark.Register());
  ASSERT_FALSE(ark.Service().isEmpty());
  QSignalSpy named(&ark, &ArkDndExtract::Named);
  QProcess caller;
  // The single quotes make gdbus parse the argument as a string value; the Named signal is
  // expected to carry the path without them.
  caller.start(gdbus, {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"), ark.Service(),
                       QStringLiteral("--object-path"), ark.Path(), QStringLiteral("--method"),
                       QStringLiteral("org.kde.ark.DndExtract.extractSelectedFilesTo"),
                       QStringLiteral("'/tmp/drop here/é'")});
  // The wait has to let this process handle events, because the object being called lives in this
  // process.
  ASSERT_TRUE(test::ProcessUntil([&] { return caller.state() == QProcess::NotRunning; }));
  EXPECT_EQ(caller.exitCode(), 0) << caller.readAllStandardError().toStdString();
  // "()" is gdbus printing an empty reply, so the method returns at once instead of waiting for an
  // extraction.
  EXPECT_EQ(caller.readAllStandardOutput().trimmed(), QByteArray("()"));
  ASSERT_EQ(named.count(), 1);
  EXPECT_EQ(named.at(0).at(0).toString(), QStringLiteral("/tmp/drop here/é"));
}

}  // namespace
}  // namespace tarn
