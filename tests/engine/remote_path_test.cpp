/*
 * Table tests for the path helpers in RemotePath, none of which touches a socket. One set turns
 * slash paths into VMS form with a default device. Another turns the text of a PWD reply into a
 * folder for each server kind. The last resolves a path the user typed against the current folder
 * and device.
 */
#include "engine/RemotePath.h"

#include <gtest/gtest.h>

#include "model/ServerKind.h"

namespace tarn {
namespace {

TEST(RemotePathTest, VmsForms) {
  struct Case {
    const char* path;
    const char* device;
    const char* vms;
  };
  // Folders join with dots inside brackets, and the root becomes [000000]. A device written in the
  // path wins over the default, an empty default adds no prefix, and a bare name or an empty path
  // passes through unchanged.
  const Case cases[] = {
      {"/USERS/SMITH/", "DKA100:", "DKA100:[USERS.SMITH]"},
      {"/USERS/SMITH/REPORT.TXT", "DKA100:", "DKA100:[USERS.SMITH]REPORT.TXT"},
      {"/", "DKA100:", "DKA100:[000000]"},
      {"DKB0:/DATA/", "DKA100:", "DKB0:[DATA]"},
      {"/A/B/C/", "", "[A.B.C]"},
      // Left open by the path rules; decided here.
      {"/REPORT.TXT", "DKA100:", "DKA100:[000000]REPORT.TXT"},
      {"REPORT.TXT", "DKA100:", "REPORT.TXT"},
      {"DKB0:REPORT.TXT", "DKA100:", "DKB0:REPORT.TXT"},
      {"", "DKA100:", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VmsPathOf(c.path, c.device), c.vms) << c.path;
}

TEST(RemotePathTest, FolderFromPwdReply) {
  struct Case {
    ServerKind kind;
    const char* text;  // the reply after "257 "
    const char* folder;
    const char* device;
  };
  // Folders always end in a slash, and an empty reply gives "/". Doubled quotes inside the name
  // are kept as they are. Backslashes from Windows NT become slashes.
  const Case cases[] = {
      {ServerKind::Unix, "\"/pub/docs\" is current directory.\r\n", "/pub/docs/", ""},
      {ServerKind::Unix, "\"/\" is current directory.\r\n", "/", ""},
      {ServerKind::Unix, "/\r\n", "/", ""},  // no quotes at all
      {ServerKind::Unix, "\"/with \"\"quote\" here\r\n", "/with \"\"quote/", ""},
      {ServerKind::VaxVms, "\"DKA100:[USERS.SMITH]\" is current directory.\r\n", "DKA100:/USERS/SMITH/", "DKA100:"},
      {ServerKind::VmsMultiNet, "DKA100:[USERS]\r\n", "DKA100:/USERS/", "DKA100:"},
      {ServerKind::WindowsNT, "\"\\pub\\docs\" is current directory.\r\n", "/pub/docs/", ""},
      {ServerKind::Unix, "", "/", ""},
  };
  for (const Case& c : cases) {
    // The device starts as a marker so the check shows FolderFromPwdReply overwrote it. Only the
    // two VMS kinds have their device checked.
    std::string device = "unchanged";
    EXPECT_EQ(FolderFromPwdReply(c.text, static_cast<int>(c.kind), device), c.folder) << c.text;
    if (c.kind == ServerKind::VaxVms || c.kind == ServerKind::VmsMultiNet) {
      EXPECT_EQ(device, c.device);
    }
  }
}

TEST(RemotePathTest, ResolveTypedPath) {
  struct Case {
    const char* typed;
    const char* current;
    const char* device;
    const char* result;
  };
  // A relative name joins the current folder with exactly one slash, and a path holding a tilde
  // keeps only the part from the tilde on. A bracket path is kept as typed, and an absolute path
  // gets the device prefixed when one is known.
  const Case cases[] = {
      {"docs", "/pub", "", "/pub/docs"},
      {"docs", "/pub/", "", "/pub/docs"},
      {"/home/x/~user/www", "/pub/", "", "~user/www"},
      {"DKB0:[DATA]", "/pub/", "DKA100:", "DKB0:[DATA]"},
      {"/USERS/", "/", "DKA100:", "DKA100:/USERS/"},
      {"/pub", "/", "", "/pub"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveTypedPath(c.typed, c.current, c.device), c.result) << c.typed;
}

}  // namespace
}  // namespace tarn
