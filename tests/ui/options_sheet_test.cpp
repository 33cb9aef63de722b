// The Options sheet driven offscreen: what it writes, what it refuses, and
// the rules between its controls.
#include "ui/OptionsSheet.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "settings/Startup.h"
#include "settings/TempFolder.h"
#include "folders/FTPDir.h"
#include "platform/Registry.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempRegistry.h"
#include "tests/ui/UiTestSupport.h"
#include "transfer/AsciiFiles.h"

namespace tarn {
namespace {

// These values are used directly as tab indices, so their order must match the sheet's tab order.
enum Page { kGeneral, kPaths, kConnection, kTransfers, kFirewall, kFileTypes };

// Collects the value names under the Settings key and sorts them, so tests can compare against
// alphabetical lists; an empty result means the sheet wrote nothing there.
std::vector<std::string> StoredSettings() {
  std::vector<std::string> names;
  for (const RegNamedValue& v :
       Registry::Instance().EnumValues(RegRoot::CurrentUser, {"Software", "Tarnwick", "Tarnwick", "Settings"}))
    names.push_back(v.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Unlike StoredSettings this does not sort, so the file-types test can check that the lists keep
// the order their entries were added in.
std::vector<std::string> StoredNames(const char* key) {
  return ValueNames(Registry::Instance(), RegRoot::CurrentUser, {"Software", "Tarnwick", key}, 260);
}

// Each test starts from an empty TempRegistry; SetUp saves the process-wide ASCII extensions and
// description file names and TearDown restores them, because accepting the sheet replaces those
// globals for every later test.
class OptionsSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedExtensions_ = AsciiFiles::Instance().Extensions();
    savedDescNames_ = TheDescriptionFileNames();
  }
  void TearDown() override {
    AsciiFiles::Instance().SetExtensions(savedExtensions_);
    SetTheDescriptionFileNames(savedDescNames_);
  }

  // Message boxes are recorded in told and folder prompts record their titles and answer with
  // chosenFolder, so set chosenFolder before clicking a browse button; the sheet is shown and
  // settled so its pages are built as a user would see them.
  std::unique_ptr<COptionsSheet> Make() {
    OptionsSheetHooks hooks;
    hooks.tell = [this](const std::string& text, MessageIcon icon) { told.push_back({text, icon}); };
    hooks.chooseFolder = [this](const QString& title, const QString&) {
      folderTitles.push_back(title.toStdString());
      return chosenFolder;
    };
    auto sheet = std::make_unique<COptionsSheet>(std::move(hooks));
    sheet->show();
    test::Settle();
    return sheet;
  }
  template <typename T>
  static T* Control(COptionsSheet& sheet, const char* name) {
    // Controls are looked up by object name; a missing one is reported with its name and nullptr
    // is returned.
    T* control = sheet.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static void ShowPage(COptionsSheet& sheet, int page) {
    // Switching through the tab widget runs the sheet's own check on leaving a page, which can
    // refuse the switch.
    sheet.Tabs()->setCurrentIndex(page);
    test::Settle();
  }
  // Replaces a field's text as typing does.
  static void Type(COptionsSheet& sheet, const char* name, const QString& text) {
    QLineEdit* edit = Control<QLineEdit>(sheet, name);
    // Clearing by selection and Delete, then typing key by key, sends the same edit signals as a
    // user, so the sheet sees the page as changed.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
  }
  // Taken as QAbstractButton so that check boxes, radio buttons and push buttons all click the
  // same way.
  static void Click(COptionsSheet& sheet, const char* name) { Control<QAbstractButton>(sheet, name)->click(); }

  struct Told {
    std::string text;
    MessageIcon icon;
  };
  test::TempRegistry registry;
  std::vector<Told> told;
  std::vector<std::string> folderTitles;
  QString chosenFolder;

 private:
  std::vector<std::string> savedExtensions_, savedDescNames_;
};

// ReadNumberField returns an empty string and sets value on success, otherwise the refusal text;
// "99999999999" gets the plain integer message because it overflows int, Unsigned gives the
// positive message for both "-5" and "x", and a narrow range such as 1 to 9999 names its bounds.
TEST(OptionsNumberFieldTest, ReadsWhatTheFieldsAcceptAndNamesWhatTheyRefuse) {
  const std::string kInteger = "Please enter an integer.", kPositive = "Please enter a positive integer.",
                    kRange = "Please enter an integer between 1 and 9999.";
  struct Case {
    const char* text;
    NumberField kind;
    long long low, high;
    std::string refusal;
    int value;
  } cases[] = {
      {"42", NumberField::Integer, -100, 100, "", 42},
      {" -7 ", NumberField::Integer, -100, 100, "", -7},
      {"+3", NumberField::Integer, -100, 100, "", 3},
      {"", NumberField::Integer, -100, 100, kInteger, 0},
      {"-", NumberField::Integer, -100, 100, kInteger, 0},
      {"12a", NumberField::Integer, -100, 100, kInteger, 0},
      {"99999999999", NumberField::Integer, INT32_MIN, INT32_MAX, kInteger, 0},
      {"0", NumberField::Unsigned, 0, INT32_MAX, "", 0},
      {"-5", NumberField::Unsigned, 0, INT32_MAX, kPositive, 0},
      {"x", NumberField::Unsigned, 0, INT32_MAX, kPositive, 0},
      {"0", NumberField::Integer, 1, 9999, kRange, 0},
      {"10000", NumberField::Integer, 1, 9999, kRange, 0},
      {"1", NumberField::Integer, 1, 9999, "", 1},
      {"9999", NumberField::Integer, 1, 9999, "", 9999},
  };
  for (const Case& c : cases) {
    int value = 0;
    EXPECT_EQ(ReadNumberField(QString::fromLatin1(c.text), c.kind, c.low, c.high, value), c.refusal) << c.text;
    // A refused text leaves value unchecked.
    if (c.refusal.empty()) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Visiting every page without changing anything and pressing OK writes nothing, and changes
// followed by Cancel write nothing either.
TEST_F(OptionsSheetTest, OkWithoutChangesWritesNothingAndCancelWritesNothingEither) {
  {
    auto sheet = Make();
    for (int page = 0; page < COptionsSheet::kPageCount; ++page) ShowPage(*sheet, page);
    sheet->accept();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
  }
  EXPECT_EQ(StoredSettings(), std::vector<std::string>{});

  auto sheet = Make();
  Click(*sheet, "EnableSound");
  Type(*sheet, "Email", "ann@example.org");
  sheet->reject();
  EXPECT_EQ(StoredSettings(), std::vector<std::string>{});
}

// Connection is only shown, so none of its values are written; changing one General box writes all
// five General values, Email with its stored text unchanged and DescBar with the 1 the page
// showed.
TEST_F(OptionsSheetTest, OnlyAChangedShownPageWritesAndItWritesAllOfItsValues) {
  WriteProfileString(kSettingsSection, "Email", "old@example.org");
  auto sheet = Make();
  ShowPage(*sheet, kConnection);  // shown, not changed
  ShowPage(*sheet, kGeneral);
  Click(*sheet, "EnableSound");
  sheet->accept();
  ASSERT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(StoredSettings(),
            (std::vector<std::string>{"DescBar", "Email", "EnableSound", "LogHiLight", "SaveSizePos"}));
  EXPECT_EQ(GetProfileInt(kSettingsSection, "EnableSound", 1), 0);
  EXPECT_EQ(GetProfileString(kSettingsSection, "Email", ""), "old@example.org");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "DescBar", 0), 1);
}

// The stored 0 is shown as 1, which counts as a change, so the whole Connection page (seven
// values) is written although nothing was typed.
TEST_F(OptionsSheetTest, NoConnectionAttemptsBecomesOneAndIsStoredWithTheWholePage) {
  WriteProfileInt(kSettingsSection, "ConnectAttempts", 0);
  auto sheet = Make();
  ShowPage(*sheet, kConnection);
  sheet->accept();
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ConnectAttempts", 0), 1);
  EXPECT_EQ(StoredSettings(), (std::vector<std::string>{"ConnectAttempts", "ConnectTimeout", "HideDots", "KeepAlive",
                                                       "PasswordPrompt", "RetryWait", "StartupConnect"}));
}

// For each case the refused text stops both the switch away from its page and OK; nothing is
// stored and the field's text is left selected for retyping.
TEST_F(OptionsSheetTest, ARefusedFieldKeepsTheSheetOpenOnItsPageWithItsTextSelected) {
  struct Case {
    int page;
    const char* field;
    const char* text;
    std::string message;
  } cases[] = {
      {kConnection, "ConnectTimeout", "0", "Please enter an integer between 1 and 9999."},
      {kConnection, "ConnectTimeout", "10000", "Please enter an integer between 1 and 9999."},
      {kConnection, "ConnectAttempts", "two", "Please enter an integer."},
      {kConnection, "RetryWait", "", "Please enter an integer."},
      {kTransfers, "AutoLoadMax", "-1", "Please enter a positive integer."},
      {kTransfers, "OpenWarnThreshold", "1e3", "Please enter a positive integer."},
      {kFirewall, "FirewallPort", "ftp", "Please enter a positive integer."},
  };
  for (const Case& c : cases) {
    told.clear();
    auto sheet = Make();
    ShowPage(*sheet, c.page);
    Type(*sheet, c.field, QString::fromLatin1(c.text));
    ShowPage(*sheet, kGeneral);  // leaving the page is refused
    EXPECT_EQ(sheet->Tabs()->currentIndex(), c.page) << c.field;
    sheet->accept();
    EXPECT_TRUE(sheet->isVisible()) << c.field;
    EXPECT_EQ(sheet->result(), QDialog::Rejected) << c.field;
    // One message comes from the refused page switch and the second from OK; the second is the one
    // checked.
    ASSERT_EQ(told.size(), 2u) << c.field;
    EXPECT_EQ(told[1].text, c.message) << c.field << " " << c.text;
    EXPECT_EQ(sheet->Tabs()->currentIndex(), c.page);
    EXPECT_EQ(Control<QLineEdit>(*sheet, c.field)->selectedText(), QString::fromLatin1(c.text));
    EXPECT_EQ(StoredSettings(), std::vector<std::string>{}) << c.field;
  }
}

// Both typed values are at the edge of what their fields accept (9999 tops the 1 to 9999 range, 0
// passes an unsigned field), so all three changed pages are stored at OK, not only the page shown
// last.
TEST_F(OptionsSheetTest, ARefusedPageShownEarlierBringsItsPageBackAtOk) {
  auto sheet = Make();
  ShowPage(*sheet, kConnection);
  Type(*sheet, "ConnectTimeout", "9999");
  ShowPage(*sheet, kTransfers);
  Type(*sheet, "BGTransThreshold", "0");
  ShowPage(*sheet, kGeneral);
  Click(*sheet, "LogHiLight");
  sheet->accept();
  EXPECT_EQ(sheet->result(), QDialog::Accepted);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ConnectTimeout", 0), 9999);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "BGTransThreshold", 50), 0);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "LogHiLight", 0), 1);
}

// The verify box is enabled only while the clean-up box is checked; unchecking it warns once with
// an exclamation icon, and checking it again is silent.
TEST_F(OptionsSheetTest, TheVerifyBoxFollowsTheCleanUpBoxAndWarnsWhenUnchecked) {
  auto sheet = Make();
  ShowPage(*sheet, kPaths);
  auto* cleanUp = Control<QCheckBox>(*sheet, "CleanUpTemp");
  auto* verify = Control<QCheckBox>(*sheet, "VerifyTempDelete");
  // A missing "CleanUpTemp" shows checked.
  EXPECT_TRUE(cleanUp->isChecked());
  EXPECT_TRUE(verify->isEnabled());
  cleanUp->click();
  EXPECT_FALSE(verify->isEnabled());
  cleanUp->click();
  EXPECT_TRUE(verify->isEnabled());
  EXPECT_TRUE(told.empty());
  verify->click();
  EXPECT_FALSE(verify->isChecked());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].icon, MessageIcon::Exclamation);
  // rfind with position 0 is a prefix test on the message.
  EXPECT_EQ(told[0].text.rfind("Be ABSOLUTELY sure that the path specified for temporary files is correct", 0), 0u);
  verify->click();  // checking it again says nothing
  EXPECT_EQ(told.size(), 1u);
}

// Before each test the temporary folder is set to first and its lock is taken, with the lock path
// remembered; TearDown releases the lock and restores the previous folder so no test leaves that
// process-wide state behind.
class OptionsPathsTest : public OptionsSheetTest {
 protected:
  void SetUp() override {
    OptionsSheetTest::SetUp();
    savedFolder_ = TheTempFolder();
    ASSERT_TRUE(UseTempFolder(first.path().string(), TheTempLock()));
    lockBefore_ = TheTempLock().Path();
  }
  void TearDown() override {
    TheTempLock().Release(true);
    SetTheTempFolder(savedFolder_);
    OptionsSheetTest::TearDown();
  }
  test::TempDir first, second;
  std::string lockBefore_;

 private:
  std::string savedFolder_;
};

TEST_F(OptionsPathsTest, AnInvalidFolderKeepsTheSheetOpenOnThePathsPage) {
  // A folder that does not exist inside second is refused for both path fields; switching away
  // from the page succeeds (only one message is told), and OK is what returns to the Paths page
  // with a Stop message.
  for (const char* field : {"DownloadPath", "TmpPath"}) {
    told.clear();
    auto sheet = Make();
    ShowPage(*sheet, kPaths);
    const QString missing = QString::fromStdString((second.path() / "missing").string());
    Type(*sheet, field, missing);
    ShowPage(*sheet, kGeneral);
    sheet->accept();
    EXPECT_EQ(sheet->result(), QDialog::Rejected) << field;
    EXPECT_EQ(sheet->Tabs()->currentIndex(), kPaths) << field;
    ASSERT_EQ(told.size(), 1u) << field;
    EXPECT_EQ(told[0].text, "Invalid path specified.");
    EXPECT_EQ(told[0].icon, MessageIcon::Stop);
    EXPECT_EQ(Control<QLineEdit>(*sheet, field)->selectedText(), missing);
  }
  // The temporary files need a folder: an empty text is no folder.
  told.clear();
  auto sheet = Make();
  ShowPage(*sheet, kPaths);
  // An empty temporary path is refused, and the unchanged lock path shows the temporary folder was
  // not switched.
  Type(*sheet, "TmpPath", "");
  sheet->accept();
  EXPECT_EQ(sheet->result(), QDialog::Rejected);
  EXPECT_EQ(TheTempLock().Path(), lockBefore_);
}

TEST_F(OptionsPathsTest, ANewTemporaryFolderIsInUseAtOnceAndTheBrowsersFillTheirBoxes) {
  // The browse buttons fill their boxes from the hook's answer, and the recorded titles show which
  // prompt was asked in which order.
  auto sheet = Make();
  ShowPage(*sheet, kPaths);
  chosenFolder = QString::fromStdString(second.path().string());
  Click(*sheet, "TmpPathBrowse");
  chosenFolder = QString::fromStdString(first.path().string());
  Click(*sheet, "DownloadPathBrowse");
  EXPECT_EQ(folderTitles, (std::vector<std::string>{"Folder for Temporary Files", "Default Download Folder"}));
  Click(*sheet, "ConvertCase0");
  sheet->accept();
  ASSERT_EQ(sheet->result(), QDialog::Accepted);

  // At OK the work folder derived from second becomes the temporary folder at once; TmpPath is
  // stored with a trailing slash, while DownloadPath is stored exactly as chosen.
  const std::string work = WorkFolderFor(second.path().string());
  EXPECT_EQ(TheTempFolder(), work);
  EXPECT_EQ(GetProfileString(kSettingsSection, "TmpPath", ""), second.path().string() + "/");
  EXPECT_EQ(GetProfileString(kSettingsSection, "DownloadPath", ""), first.path().string());
  EXPECT_EQ(GetProfileInt(kSettingsSection, "ConvertCase", 2), 0);
  // The box showed checked for a missing value; a saved page stores it.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "CleanUpTemp", 0), 1);
  // The lock moved with the folder: the old lock file is gone.
  EXPECT_EQ(TheTempLock().Path().rfind(work, 0), 0u);
  // Moving the folder removed the old lock file and created the new one.
  EXPECT_FALSE(std::filesystem::exists(lockBefore_));
  EXPECT_TRUE(std::filesystem::exists(TheTempLock().Path()));
}

// A stored 1 is shown as 2; AutoLoadMax is enabled only with AutoLoadDesc, and OpenWarnThreshold
// only while OpenWarning is unchecked; with Sequentially chosen neither the limit box nor the
// maximum can be used.
TEST_F(OptionsSheetTest, TransfersPageShowsAtLeastTwoLoginsAndEnablesByItsRules) {
  WriteProfileInt(kSettingsSection, "MaxTransfers", 1);
  WriteProfileInt(kSettingsSection, "AutoLoadDesc", 0);
  auto sheet = Make();
  ShowPage(*sheet, kTransfers);
  auto* max = Control<QLineEdit>(*sheet, "MaxTransfers");
  auto* limit = Control<QCheckBox>(*sheet, "LimitTransfers");
  EXPECT_EQ(max->text(), "2");
  EXPECT_FALSE(Control<QLineEdit>(*sheet, "AutoLoadMax")->isEnabled());
  EXPECT_TRUE(Control<QLineEdit>(*sheet, "OpenWarnThreshold")->isEnabled());
  // Sequentially: no limit to set.
  EXPECT_FALSE(limit->isEnabled());
  EXPECT_FALSE(max->isEnabled());
  Click(*sheet, "Simultaneously");
  EXPECT_TRUE(limit->isEnabled());
  EXPECT_TRUE(max->isEnabled());
  limit->click();
  EXPECT_FALSE(max->isEnabled());
  Click(*sheet, "AutoLoadDesc");
  EXPECT_TRUE(Control<QLineEdit>(*sheet, "AutoLoadMax")->isEnabled());
  Click(*sheet, "OpenWarning");
  EXPECT_FALSE(Control<QLineEdit>(*sheet, "OpenWarnThreshold")->isEnabled());
  sheet->accept();
  // The shown 2 is stored even though the limit box was unchecked; choosing Simultaneously stores
  // TransferMethod 1.
  EXPECT_EQ(GetProfileInt(kSettingsSection, "MaxTransfers", 0), 2);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "TransferMethod", 0), 1);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "LimitTransfers", 1), 0);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "AutoLoadDesc", 0), 1);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "OpenWarning", 1), 0);
}

// The user field shows its stored text but is disabled; after editing, five values are written
// (host, port, type, passive mode, use-firewall), while the user is left as stored and the
// password is never written.
TEST_F(OptionsSheetTest, FirewallPageStoresItsFiveValuesAndOnlyShowsTheUser) {
  WriteProfileString(kSettingsSection, "FirewallUser", "gatekeeper");
  auto sheet = Make();
  ShowPage(*sheet, kFirewall);
  auto* user = Control<QLineEdit>(*sheet, "FirewallUser");
  EXPECT_EQ(user->text(), "gatekeeper");
  EXPECT_FALSE(user->isEnabled());
  EXPECT_TRUE(Control<QCheckBox>(*sheet, "PasvMode")->isChecked()) << "passive until another choice is stored";
  EXPECT_FALSE(Control<QLineEdit>(*sheet, "FirewallPassword")->isEnabled());
  Type(*sheet, "FirewallHost", "gate.example.org");
  Type(*sheet, "FirewallPort", "2121");
  Click(*sheet, "FirewallType1");
  sheet->accept();
  EXPECT_EQ(GetProfileString(kSettingsSection, "FirewallHost", ""), "gate.example.org");
  EXPECT_EQ(GetProfileInt(kSettingsSection, "FirewallPort", 21), 2121);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "FirewallType", 0), 1);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "PasvMode", 0), 1);
  EXPECT_EQ(GetProfileInt(kSettingsSection, "UseFirewall", 1), 0);
  EXPECT_EQ(GetProfileString(kSettingsSection, "FirewallUser", ""), "gatekeeper");
  EXPECT_EQ(GetProfileString(kSettingsSection, "FirewallPassword", "(none)"), "(none)");

  // A stored choice of active mode is shown and kept.
  WriteProfileInt(kSettingsSection, "PasvMode", 0);
  auto again = Make();
  ShowPage(*again, kFirewall);
  EXPECT_FALSE(Control<QCheckBox>(*again, "PasvMode")->isChecked());
  Type(*again, "FirewallPort", "2122");
  again->accept();
  EXPECT_EQ(GetProfileInt(kSettingsSection, "PasvMode", 1), 0);
}

// Description names are compared whole and ignoring case, so "index.txt" is added beside "index"
// but "INDEX" is not; Return in the box adds "README" without closing the sheet.
TEST_F(OptionsSheetTest, FileTypesEditTheListsAndStoreThemInTheirKeys) {
  SetTheDescriptionFileNames({"index", "00index"});
  AsciiFiles::Instance().SetExtensions({".txt", ".htm", ".html"});
  auto sheet = Make();
  ShowPage(*sheet, kFileTypes);
  auto* descList = Control<QListWidget>(*sheet, "DescriptionFiles");
  auto* asciiList = Control<QListWidget>(*sheet, "AsciiFiles");
  ASSERT_EQ(descList->count(), 2);
  ASSERT_EQ(asciiList->count(), 3);

  // A name that begins like an entry is still a name of its own; the same
  // name in another case is not added twice.
  Type(*sheet, "DescriptionFileName", "index.txt");
  Click(*sheet, "DescriptionFilesAdd");
  Type(*sheet, "DescriptionFileName", "INDEX");
  Click(*sheet, "DescriptionFilesAdd");
  // Enter in the box adds too, and does not close the sheet.
  Type(*sheet, "DescriptionFileName", "README");
  QTest::keyClick(Control<QLineEdit>(*sheet, "DescriptionFileName"), Qt::Key_Return);
  EXPECT_TRUE(sheet->isVisible());

  // Extensions are normalised before the comparison.
  for (const char* typed : {"readme.TXT", "pl", ".c"}) {
    Type(*sheet, "AsciiExtension", QString::fromLatin1(typed));
    Click(*sheet, "AsciiFilesAdd");
  }
  // Added entries go at the end of the list, so row 1 is still the original second entry.
  asciiList->setCurrentRow(1);  // ".htm"
  Click(*sheet, "AsciiFilesRemove");
  sheet->accept();
  ASSERT_EQ(sheet->result(), QDialog::Accepted);

  // Both lists are stored in list order, under their own keys and in the in-memory globals, and
  // the removed ".htm" is no longer counted as ASCII.
  const std::vector<std::string> names{"index", "00index", "index.txt", "README"};
  const std::vector<std::string> extensions{".txt", ".html", ".pl", ".c"};
  EXPECT_EQ(StoredNames("DescriptionFiles"), names);
  EXPECT_EQ(TheDescriptionFileNames(), names);
  EXPECT_EQ(StoredNames("AsciiFiles"), extensions);
  EXPECT_EQ(AsciiFiles::Instance().Extensions(), extensions);
  EXPECT_FALSE(AsciiFiles::Instance().IsAsciiExtension(".htm"));
  // Reading back gives what was stored.
  AsciiFiles reread;
  reread.Load();
  EXPECT_EQ(reread.Extensions(), extensions);
  EXPECT_EQ(ReadDescriptionFileNames(), names);
}

}  // namespace
}  // namespace tarn
