// tarn's uninstall hand-off: the question, then a private copy of setup
// started with "/uninstall", tarn's process id and its folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/UninstallHandOff.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// Answers the next message boxes in turn with the given buttons and keeps
// their texts.
void AnswerBoxes(std::vector<QMessageBox::StandardButton> answers, std::vector<std::string>* texts) {
  // The timer checks every 20 ms. It has no parent and deletes itself once every answer is given,
  // or after more than 1000 ticks (about 20 seconds) when boxes stop coming.
  auto* timer = new QTimer;
  // The remaining answers and the tick count sit in shared_ptrs because the lambda outlives this
  // call; texts must outlive the timer.
  auto left = std::make_shared<std::vector<QMessageBox::StandardButton>>(std::move(answers));
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, left, texts, tries] {
    // One answer per tick, and only to the box in front; a tick with no modal QMessageBox just
    // counts toward the limit.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && !left->empty()) {
      texts->push_back(box->text().toStdString());
      box->button(left->front())->click();
      left->erase(left->begin());
    }
    if (left->empty() || ++*tries > 1000) timer->deleteLater();
  });
  timer->start(20);
}

std::string ReadFile(const std::string& path) {
  std::stringstream text;
  // A file that cannot be opened reads as an empty string, which lets the tests wait until ran.txt
  // has content.
  text << std::ifstream(path).rdbuf();
  return text.str();
}

class UninstallHandOffTest : public ::testing::Test {
 protected:
  // TMPDIR points at temp for the fixture's whole life, so any private copy of setup lands under
  // temp.path(), where the tests look for it or for its absence.
  UninstallHandOffTest() : tmp_("TMPDIR", temp.path().string()) {}
  std::string Folder() const { return program.path().string() + "/"; }
  // A stand-in for setup that writes its arguments and where it ran.
  void PutSetup() {
    // The script writes $0 and then each argument, each followed by "|", into ran.txt in the
    // program folder.
    std::ofstream(Folder() + "setup") << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" << Folder() << "ran.txt'\n";
    chmod((Folder() + "setup").c_str(), 0755);
  }

  test::TempDir program, temp;
  test::ScopedEnv tmp_;
};

TEST_F(UninstallHandOffTest, AfterYesACopyOfSetupStartsWithTheProcessAndTheFolder) {
  PutSetup();
  std::vector<std::string> texts;
  AnswerBoxes({QMessageBox::Yes}, &texts);
  ASSERT_TRUE(UninstallHandOff(Folder()));
  EXPECT_EQ(texts, std::vector<std::string>{"Do you want to uninstall Tarnwick?"});
  // ran.txt may appear only after UninstallHandOff has returned, so events are pumped until it
  // exists and is not empty.
  ASSERT_TRUE(test::ProcessUntil([&] { return fs::exists(Folder() + "ran.txt") && !ReadFile(Folder() + "ran.txt").empty(); }));
  const std::string ran = ReadFile(Folder() + "ran.txt");
  // Example: "/t/tarn-uninstall-x/setup|/uninstall|42|/p/|" splits at the first "|" into the
  // copy's path and "/uninstall|42|/p/|".
  const std::string copy = ran.substr(0, ran.find('|'));
  EXPECT_EQ(fs::path(copy).filename(), "setup");
  EXPECT_EQ(fs::path(copy).parent_path().parent_path(), temp.path());
  EXPECT_EQ(fs::path(copy).parent_path().filename().string().rfind("tarn-uninstall-", 0), 0u) << copy;
  EXPECT_EQ(ran.substr(ran.find('|') + 1), "/uninstall|" + std::to_string(getpid()) + "|" + Folder() + "|");
}

TEST_F(UninstallHandOffTest, NoStartsNothingAndAMissingSetupIsReported) {
  PutSetup();
  std::vector<std::string> texts;
  AnswerBoxes({QMessageBox::No}, &texts);
  EXPECT_FALSE(UninstallHandOff(Folder()));
  EXPECT_TRUE(fs::is_empty(temp.path())) << "no copy was made";
  fs::remove(Folder() + "setup");
  // With setup removed, Yes is followed by an error box that Ok answers; texts keeps growing
  // across both calls, giving three entries.
  AnswerBoxes({QMessageBox::Yes, QMessageBox::Ok}, &texts);
  EXPECT_FALSE(UninstallHandOff(Folder()));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Do you want to uninstall Tarnwick?", "Do you want to uninstall Tarnwick?",
                       "Unable to find the file setup.\n\nThis file is required to uninstall Tarnwick."}));
  EXPECT_TRUE(fs::is_empty(temp.path()));
  EXPECT_FALSE(fs::exists(Folder() + "ran.txt"));
}

}  // namespace
}  // namespace tarn
