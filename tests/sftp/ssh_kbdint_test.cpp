// Keyboard-interactive log-on after a partial success: a server (PAM) that
// wants a key and then the password asked as a keyboard-interactive prompt.
#include <gtest/gtest.h>

#include <filesystem>

#include "sftp/SshTransport.h"
#include "tests/sftp/PrivateSshd.h"
#include "tests/sftp/ScriptedPrompter.h"
#include "tests/sftp/SshTestHome.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// The key and the sshd are shared by every test of the suite, while each test gets a fresh home.
// AuthenticationMethods requires publickey and then keyboard-interactive, so the key alone is only
// a partial success.
class SshKbdIntTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = new test::TempDir;
    test::MakeKey(keys_->path() / "plain");
    sshd_ = new test::PrivateSshd({keys_->path() / "plain.pub"},
                                  "UsePAM yes\nKbdInteractiveAuthentication yes\nPasswordAuthentication no\n"
                                  "AuthenticationMethods publickey,keyboard-interactive\n");
  }
  static void TearDownTestSuite() {
    delete sshd_;
    delete keys_;
  }
  // Trusting the server in known_hosts keeps the host-key question out of the prompter's record.
  // Copying the authorised key as the default id_ed25519 lets the publickey step succeed.
  void SetUp() override {
    if (!sshd_->MissingAccount().empty()) GTEST_SKIP() << sshd_->MissingAccount();
    ASSERT_EQ(sshd_->Problem(), "");
    test::WriteText(home_.sshDir / "known_hosts", sshd_->KnownHostsLine());
    fs::copy_file(keys_->path() / "plain", home_.sshDir / "id_ed25519");
  }
  SshTarget Target() const { return home_.Target(*sshd_); }

  static test::TempDir* keys_;
  static test::PrivateSshd* sshd_;
  test::SshTestHome home_;
};

test::TempDir* SshKbdIntTest::keys_ = nullptr;
test::PrivateSshd* SshKbdIntTest::sshd_ = nullptr;

// Each case scripts one keyboard-interactive answer. The right password gives Done, a wrong one
// gives LogonRefused, and nullopt (a declined prompt) gives Cancelled. In every case exactly one
// prompt is asked: its text contains "assword" and it is not echoed.
TEST_F(SshKbdIntTest, KeyThenPromptsAnsweredThroughThePrompter) {
  struct Case {
    std::optional<std::vector<std::string>> answers;
    Result::Kind expected;
  };
  const Case cases[] = {
      {std::vector<std::string>{sshd_->Password()}, Result::Kind::Done},
      {std::vector<std::string>{"not it"}, Result::Kind::LogonRefused},
      {std::nullopt, Result::Kind::Cancelled},
  };
  for (const Case& c : cases) {
    test::ScriptedPrompter prompter;
    prompter.kbdIntAnswers.push_back(c.answers);
    SshTransport transport(nullptr, &prompter);
    const Result result = transport.Connect(Target());
    EXPECT_EQ(result.kind, c.expected) << result.Describe();
    ASSERT_FALSE(prompter.kbdIntAsked.empty());
    ASSERT_EQ(prompter.kbdIntAsked[0].prompts.size(), 1u);
    EXPECT_NE(prompter.kbdIntAsked[0].prompts[0].text.find("assword"), std::string::npos);
    EXPECT_FALSE(prompter.kbdIntAsked[0].prompts[0].echo);
    if (c.expected == Result::Kind::LogonRefused) {
      EXPECT_EQ(result.text,
                "Log-on refused: the server offers keyboard-interactive; tried publickey (~/.ssh/id_ed25519), "
                "keyboard-interactive");
    }
  }
}

// When target.password is set, the transport answers the keyboard-interactive password prompt
// itself, so the prompter is never asked anything.
TEST_F(SshKbdIntTest, CallersPasswordAnswersAPasswordPrompt) {
  test::ScriptedPrompter prompter;
  SshTarget target = Target();
  target.password = sshd_->Password();
  SshTransport transport(nullptr, &prompter);
  const Result result = transport.Connect(target);
  ASSERT_TRUE(result.Ok()) << result.Describe();
  EXPECT_TRUE(prompter.AskedNothing());
}

}  // namespace
}  // namespace tarn
