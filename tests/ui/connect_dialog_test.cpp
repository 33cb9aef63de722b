// The Connect dialog as the profile editor, driven offscreen.
#include "ui/ConnectDialog.h"
#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/Profile.h"
#include "settings/Settings.h"
#include "platform/Registry.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"

namespace tarn {
namespace {

// Each test gets its own settings store. Questions from the dialog are recorded in `asked` and
// answered with `answer`, and its messages are recorded in `told`.
class ConnectDialogTest : public ::testing::Test {
 protected:
  // A dialog whose questions are answered by `answer` and whose messages are kept.
  std::unique_ptr<CConnectDlg> Make() {
    // The first callback answers the dialog's yes/no questions and the second receives its
    // messages; the second callback's bool is ignored.
    auto dialog = std::make_unique<CConnectDlg>(
        nullptr,
        [this](const std::string& text) {
          asked.push_back(text);
          return answer;
        },
        [this](const std::string& text, bool) { told.push_back(text); });
    // Opened here, so each test sees the profiles already loaded and the selection already made.
    dialog->Open();
    return dialog;
  }
  // A profile with only a name and a host; everything else keeps its default.
  static void Store(const std::string& name, const std::string& host) {
    CProfile p(name);
    p.host = host;
    ASSERT_TRUE(p.Write());
  }
  // `setText` alone does not emit `textEdited`, so the signal is emitted by hand. That way the
  // dialog reacts just as it would to the user typing.
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->textEdited(text);
  }
  static std::vector<std::string> Names(const CConnectDlg& dialog) {
    std::vector<std::string> names;
    for (int i = 0; i < dialog.List()->count(); ++i) names.push_back(dialog.List()->item(i)->text().toStdString());
    return names;
  }
  static std::string Selected(const CConnectDlg& dialog) {
    return dialog.List()->currentItem() ? dialog.List()->currentItem()->text().toStdString() : "(none)";
  }

  test::TempRegistry registry;
  bool answer = true;
  std::vector<std::string> asked, told;
};

// With no profiles stored, the dialog asks once. A Yes creates 15 sample profiles, listed in
// sorted order, with the first one selected and shown.
TEST_F(ConnectDialogTest, AFirstStartOffersTheSamplesAndSelectsTheFirst) {
  auto dialog = Make();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            "There are no connection profiles to choose from.\r\n\r\nWould you like some sample profiles to be created?");
  const auto names = Names(*dialog);
  ASSERT_EQ(names.size(), 15u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  EXPECT_EQ(Selected(*dialog), names.front());
  EXPECT_EQ(dialog->NameEdit()->text().toStdString(), names.front());
  EXPECT_FALSE(dialog->Modified()) << "loading is not a change";
}

// "gnu" selects Gnu Mirror, so the last profile is matched as a prefix, case ignored. An unknown
// or empty name falls back to the first profile. No question is asked, because profiles already
// exist.
TEST_F(ConnectDialogTest, LastProfileSelectsByPrefixOrTheFirst) {
  Store("Alpha", "a.example.org");
  Store("Gnu Mirror", "ftp.gnu.org");
  Store("Zeta", "z.example.org");
  struct Case {
    const char* last;
    const char* selected;
  };
  for (const Case& c : {Case{"gnu", "Gnu Mirror"}, Case{"Gone Site", "Alpha"}, Case{"", "Alpha"}}) {
    WriteProfileString(kSettingsSection, "LastProfile", c.last);
    auto dialog = Make();
    EXPECT_EQ(Selected(*dialog), c.selected) << c.last;
  }
  EXPECT_TRUE(asked.empty());
}

TEST_F(ConnectDialogTest, EditsAreSavedBeforeAnotherProfileIsShownAndARenameMakesASecondProfile) {
  Store("Alpha", "a.example.org");
  Store("Beta", "b.example.org");
  auto dialog = Make();
  ASSERT_EQ(Selected(*dialog), "Alpha");
  Type(dialog->HostEdit(), QStringLiteral("changed.example.org"));
  EXPECT_TRUE(dialog->Modified());
  // Moving to Beta stores Alpha's edited host first, as the read from the store below shows.
  dialog->List()->setCurrentRow(1);  // Beta
  EXPECT_EQ(dialog->HostEdit()->text().toStdString(), "b.example.org");
  CProfile alpha("Alpha");
  ASSERT_TRUE(alpha.Read());
  EXPECT_EQ(alpha.host, "changed.example.org");

  // Renaming in Name and Save: a second profile; the first stays.
  Type(dialog->NameEdit(), QStringLiteral("Beta Copy"));
  ASSERT_TRUE(dialog->Save());
  EXPECT_EQ(Names(*dialog), (std::vector<std::string>{"Alpha", "Beta", "Beta Copy"}));
  EXPECT_EQ(Selected(*dialog), "Beta Copy");
  CProfile copy("Beta Copy");
  ASSERT_TRUE(copy.Read());
  EXPECT_EQ(copy.host, "b.example.org");
}

TEST_F(ConnectDialogTest, AnonymousFillsAndEmptiesTheLogOn) {
  // The Email setting supplies the password for an anonymous log-on.
  WriteProfileString(kSettingsSection, "Email", "me@example.org");
  Store("Alpha", "a.example.org");
  auto dialog = Make();
  dialog->AnonymousBox()->click();  // off
  EXPECT_EQ(dialog->LoginEdit()->text().toStdString(), "");
  EXPECT_EQ(dialog->PasswordEdit()->text().toStdString(), "");
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
  Type(dialog->LoginEdit(), QStringLiteral("bob"));
  dialog->AnonymousBox()->click();  // on: the typed login is replaced
  EXPECT_EQ(dialog->LoginEdit()->text().toStdString(), "anonymous");
  EXPECT_EQ(dialog->PasswordEdit()->text().toStdString(), "me@example.org");
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Normal);
  // Typing a password ends the anonymous log-on and hides what is typed.
  Type(dialog->PasswordEdit(), QStringLiteral("secret"));
  EXPECT_FALSE(dialog->AnonymousBox()->isChecked());
  EXPECT_EQ(dialog->PasswordEdit()->echoMode(), QLineEdit::Password);
}

// A port that is not a number, a negative port and an empty port are each refused with the same
// message.
TEST_F(ConnectDialogTest, NumbersAndNamesThatCannotBeStoredAreRefusedWithAReason) {
  Store("Alpha", "a.example.org");
  auto dialog = Make();
  for (const char* port : {"twenty-one", "-5", ""}) {
    told.clear();
    Type(dialog->PortEdit(), QString::fromLatin1(port));
    EXPECT_FALSE(dialog->Save()) << port;
    EXPECT_EQ(told, std::vector<std::string>{"Please enter a positive integer."}) << port;
  }
  // A valid port, so that the name is the only reason the saves below are refused.
  Type(dialog->PortEdit(), QStringLiteral("2121"));
  for (const char* name : {"   ", "a/b", "back\\slash", "line\nbreak"}) {
    told.clear();
    Type(dialog->NameEdit(), QString::fromLatin1(name));
    EXPECT_FALSE(dialog->Save()) << name;
    // Each refused name gives exactly one message; its wording is not checked.
    ASSERT_EQ(told.size(), 1u) << name;
  }
  // Nothing that was refused reached the store.
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{"Alpha"});
}

TEST_F(ConnectDialogTest, AddRemoveAndConnect) {
  // A new site takes its attempt count from this setting.
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 3);
  Store("Alpha", "a.example.org");
  auto dialog = Make();
  dialog->Add();
  EXPECT_EQ(dialog->NameEdit()->text().toStdString(), "");
  EXPECT_EQ(dialog->LoginEdit()->text().toStdString(), "anonymous");
  EXPECT_EQ(dialog->AttemptsEdit()->text().toStdString(), "3");
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "21");
  EXPECT_TRUE(dialog->FeaturesBox()->isChecked()) << "a new site asks the server what it offers";
  Type(dialog->NameEdit(), QStringLiteral("New Site"));
  Type(dialog->HostEdit(), QStringLiteral("new.example.org"));
  // Connect saves the new site, records it as the last profile and makes it the chosen one.
  dialog->Connect();
  EXPECT_EQ(dialog->Chosen(), "New Site");
  EXPECT_EQ(GetProfileString(kSettingsSection, "LastProfile", ""), "New Site");
  CProfile made("New Site");
  ASSERT_TRUE(made.Read());
  EXPECT_EQ(made.host, "new.example.org");
  EXPECT_EQ(made.features, 1);

  auto again = Make();
  ASSERT_EQ(Selected(*again), "New Site");
  // A No to the removal question keeps the profile; the later Yes removes it.
  answer = false;
  again->Remove();
  EXPECT_EQ(asked.back(), "Remove profile: New Site?");
  EXPECT_EQ(ProfileNames().size(), 2u) << "No keeps it";
  answer = true;
  again->Remove();
  EXPECT_EQ(ProfileNames(), std::vector<std::string>{"Alpha"});
}

// A new site takes passive mode from the "PasvMode" setting, passive until
// the user stores another choice; a stored site shows its own.
TEST_F(ConnectDialogTest, ANewSiteIsPassiveUnlessTheSettingSaysActive) {
  CProfile active("Active");
  active.host = "a.example.org";
  active.pasvMode = 0;
  ASSERT_TRUE(active.Write());
  struct Case {
    int setting;  // -1: not stored
    bool newSite;
  };
  // With the setting unset (-1), 0 and 1, the stored site always shows its own active mode, while
  // a new site follows the setting.
  for (const Case& c : {Case{-1, true}, Case{0, false}, Case{1, true}}) {
    SCOPED_TRACE(c.setting);
    if (c.setting >= 0) WriteProfileInt(kSettingsSection, "PasvMode", c.setting);
    auto dialog = Make();
    ASSERT_EQ(Selected(*dialog), "Active");
    EXPECT_FALSE(dialog->PasvBox()->isChecked()) << "the stored site's own choice";
    dialog->Add();
    EXPECT_EQ(dialog->PasvBox()->isChecked(), c.newSite);
  }

  // Made under the default setting, a new site is passive and follows the
  // setting from then on.
  Registry::Instance().DeleteValue(RegRoot::CurrentUser, {"Software", "Tarnwick", "Tarnwick", "Settings"}, "PasvMode");
  auto dialog = Make();
  dialog->Add();
  Type(dialog->NameEdit(), QStringLiteral("New Site"));
  Type(dialog->HostEdit(), QStringLiteral("new.example.org"));
  dialog->Connect();
  CProfile made("New Site");
  ASSERT_TRUE(made.Read());
  EXPECT_EQ(made.pasvMode, 1);
  // The new profile stores no PasvMode value of its own, which is how it keeps following the
  // setting.
  EXPECT_FALSE(Registry::Instance().QueryValue(RegRoot::CurrentUser, {"Software", "Tarnwick", "Profiles", "New Site"},
                                               "PasvMode"));
}

// The encryption is one choice; implicit TLS brings its port along, and
// saving from the dialog keeps a certificate the user trusted earlier.
TEST_F(ConnectDialogTest, EncryptionIsOneChoiceAndSavingKeepsTheTrustedCertificate) {
  const std::string fingerprint =
      "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";
  CProfile stored("Secure");
  stored.host = "secure.example.org";
  stored.encryption = 2;
  stored.trustedCertificate = fingerprint;
  ASSERT_TRUE(stored.Write());
  auto dialog = Make();
  ASSERT_EQ(Selected(*dialog), "Secure");
  QComboBox* box = dialog->EncryptionBox();
  // Five encryption choices. The stored value 2 is shown as index 2, and with it the usual port
  // 21.
  ASSERT_EQ(box->count(), 5);
  EXPECT_EQ(box->currentIndex(), 2);
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "21");

  // Choosing index 3 brings port 990. Going back to index 1 gives 21 again, but a port the user
  // has typed is left alone.
  box->setCurrentIndex(3);
  emit box->activated(3);
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "990");
  box->setCurrentIndex(1);
  emit box->activated(1);
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "21");
  Type(dialog->PortEdit(), QStringLiteral("2141"));
  box->setCurrentIndex(3);
  emit box->activated(3);
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "2141") << "a port the user typed stays";
  ASSERT_TRUE(dialog->Save());

  CProfile back("Secure");
  ASSERT_TRUE(back.Read());
  EXPECT_EQ(back.encryption, 3);
  EXPECT_EQ(back.port, 2141);
  // The certificate trusted earlier survives a save from the dialog.
  EXPECT_EQ(back.trustedCertificate, fingerprint);

  dialog->Add();
  EXPECT_EQ(dialog->EncryptionBox()->currentIndex(), 1) << "a new site takes TLS wherever the server offers it";
}

TEST_F(ConnectDialogTest, SftpIsAProtocolBesideTheFtpFormsAndIsStoredAsOne) {
  CProfile stored("Box");
  stored.host = "box.example.org";
  stored.login = "anonymous";
  stored.password = "me@example.org";
  stored.anonymous = 1;
  ASSERT_TRUE(stored.Write());
  auto dialog = Make();
  ASSERT_EQ(Selected(*dialog), "Box");
  QComboBox* box = dialog->EncryptionBox();
  // Choosing SFTP sets port 22 and clears the anonymous log-on, and each FTP-only box is disabled.
  box->setCurrentIndex(CConnectDlg::kSftpMode);
  emit box->activated(CConnectDlg::kSftpMode);
  EXPECT_EQ(dialog->PortEdit()->text().toStdString(), "22");
  EXPECT_EQ(dialog->LoginEdit()->text().toStdString(), "") << "SSH knows no anonymous log-on";
  EXPECT_EQ(dialog->PasswordEdit()->text().toStdString(), "");
  for (QCheckBox* ftpOnly : {dialog->PasvBox(), dialog->FirewallBox(), dialog->AnonymousBox(), dialog->FeaturesBox()})
    EXPECT_FALSE(ftpOnly->isEnabled()) << ftpOnly->text().toStdString();
  Type(dialog->LoginEdit(), QStringLiteral("alice"));
  ASSERT_TRUE(dialog->Save());

  CProfile back("Box");
  ASSERT_TRUE(back.Read());
  EXPECT_TRUE(back.IsSftp());
  EXPECT_EQ(back.port, 22);
  EXPECT_EQ(back.login, "alice");
  EXPECT_EQ(back.anonymous, 0);

  // Shown again as SFTP; back to plain FTP, the usual port returns.
  auto again = Make();
  ASSERT_EQ(Selected(*again), "Box");
  EXPECT_EQ(again->EncryptionBox()->currentIndex(), CConnectDlg::kSftpMode);
  EXPECT_FALSE(again->PasvBox()->isEnabled());
  // Choosing index 0 goes back to plain FTP: port 21 returns and the FTP boxes are enabled again.
  again->EncryptionBox()->setCurrentIndex(0);
  emit again->EncryptionBox()->activated(0);
  EXPECT_EQ(again->PortEdit()->text().toStdString(), "21");
  EXPECT_TRUE(again->PasvBox()->isEnabled());
  ASSERT_TRUE(again->Save());
  CProfile ftp("Box");
  ASSERT_TRUE(ftp.Read());
  EXPECT_FALSE(ftp.IsSftp());
  EXPECT_EQ(ftp.port, 21);
}

TEST_F(ConnectDialogTest, AShortcutToAProfileIsADesktopEntry) {
  test::TempDir home;
  test::ScopedEnv homeEnv("HOME", home.path().string());
  test::ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / "config").string());
  // The name has quotes and a percent sign, so both the desktop file's name and its command line
  // have to cope with them.
  Store("My \"Best\" 100% Site", "a.example.org");
  auto dialog = Make();
  dialog->MakeShortcut();
  EXPECT_EQ(told, std::vector<std::string>{"A shortcut to 'My \"Best\" 100% Site' has been created on the desktop."});
  std::ifstream in(home.path() / "Desktop" / "My \"Best\" 100% Site.desktop");
  std::stringstream text;
  text << in.rdbuf();
  // In the entry each quote in the name is preceded by two backslashes and the percent sign is
  // doubled, as desktop-entry command lines need for a literal percent.
  EXPECT_NE(text.str().find(" \"//My \\\\\"Best\\\\\" 100%% Site\"\n"), std::string::npos) << text.str();
}

// The download box is enabled only when the URL's path names a file. The FTP scheme is accepted in
// upper case, and a box that is checked but disabled does not ask for a download.
TEST(QuickConnectDialogTest, DownloadFileIsOfferedOnlyForAUrlNamingAFile) {
  QuickConnectDialog dialog("ftp://host.example/pub/");
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Quick Connect");
  EXPECT_FALSE(dialog.DownloadBox()->isEnabled());
  dialog.Edit()->setText(QStringLiteral("FTP://host.example/pub/a.txt"));
  EXPECT_TRUE(dialog.DownloadBox()->isEnabled());
  dialog.DownloadBox()->setChecked(true);
  EXPECT_TRUE(dialog.DownloadFile());
  dialog.Edit()->setText(QStringLiteral("host.example"));
  EXPECT_FALSE(dialog.DownloadBox()->isEnabled());
  EXPECT_FALSE(dialog.DownloadFile()) << "a box that is not offered does not count";
}

}  // namespace
}  // namespace tarn
