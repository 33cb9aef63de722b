// Reading IdentityFile and IdentitiesOnly from ssh_config files by
// OpenSSH's rules.
#include "sftp/SshConfigIdentities.h"

#include <gtest/gtest.h>

#include "tests/sftp/PrivateSshd.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

// Each case gives a pattern, a host and whether they should match. Matching ignores case. A *
// covers any run of characters, and ? covers exactly one. The dot in *.example.org must be
// present, so the bare domain fails. *a*b fails on xaxxbc because the host must end in b. Empty
// matches empty.
TEST(SshConfigIdentities, HostPatterns) {
  struct Case {
    const char* pattern;
    const char* host;
    bool matches;
  };
  const Case cases[] = {
      {"*", "anything", true},          {"tarnbox", "tarnbox", true},   {"tarnbox", "TarnBox", true},
      {"tarnbox", "tarnbox2", false},   {"tarn*", "tarnbox", true},     {"*.example.org", "a.example.org", true},
      {"*.example.org", "example.org", false}, {"host?", "host1", true}, {"host?", "host12", false},
      {"*a*b", "xaxxb", true},          {"*a*b", "xaxxbc", false},      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesHostPattern(c.pattern, c.host), c.matches) << c.pattern << " " << c.host;
}

TEST(SshConfigIdentities, BlocksFilesAndTokens) {
  test::TempDir dir;
  const std::string user = (dir.path() / "config").string();
  const std::string global = (dir.path() / "ssh_config").string();
  test::WriteText(user,
                  "# mine\n"
                  "IdentityFile ~/.ssh/everywhere\n"
                  "Host other\n  IdentityFile ~/.ssh/other\n  IdentitiesOnly no\n"
                  "Host box* !box-old\n  IdentityFile \"%d/id box\"\n  IdentitiesOnly=yes\n"
                  "  IdentityFile %d/%r@%h:%p\n"
                  "Match exec true\n  IdentityFile ~/.ssh/matched\n"
                  "Host *\n  IdentitiesOnly no\n  IdentityFile ~/.ssh/everywhere\n");
  test::WriteText(global, "Host *\n  IdentityFile /etc/ssh/global_key\n");
  const SshConfigTokens tokens{"/home/u", "/home/u/.ssh", "10.0.0.1", "remote", "local", 2222};

  const SshConfigIdentities box = ReadConfigIdentities({user, dir.path() / "missing", global}, "box1", tokens);
  EXPECT_EQ(box.files, (std::vector<std::string>{"/home/u/.ssh/everywhere", "/home/u/.ssh/id box",
                                                 "/home/u/.ssh/remote@10.0.0.1:2222", "/etc/ssh/global_key"}));
  EXPECT_TRUE(box.identitiesOnly);

  const SshConfigIdentities old = ReadConfigIdentities({user}, "box-old", tokens);
  EXPECT_EQ(old.files, (std::vector<std::string>{"/home/u/.ssh/everywhere"}));
  EXPECT_FALSE(old.identitiesOnly);
}

}  // namespace
}  // namespace tarn
