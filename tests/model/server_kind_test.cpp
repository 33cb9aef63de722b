/*
 * Table test for ClassifySystReply. The kind comes from a case-sensitive match on the start of the
 * reply, and anything unrecognised, including an empty or space-led reply, falls back to Unix. A
 * known word must end the reply or be followed by a space or line end, so "Windows_NTX" is Unix.
 * Particular UNIX suffixes select more specific kinds.
 */
#include "model/ServerKind.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(ClassifySystReplyTest, ChoosesTheKindByThePrefixOfTheReply) {
  const struct {
    const char* text;
    ServerKind kind;
  } cases[] = {
      {"UNIX Type: L8", ServerKind::Unix},
      {"UNIX Type: L8 Version: BSD-199506", ServerKind::Unix},
      {"Windows_NT version 4.0", ServerKind::WindowsNT},
      {"Windows_NT", ServerKind::WindowsNT},
      {"Windows_NT\r\n", ServerKind::WindowsNT},
      {" Windows_NT", ServerKind::Unix},
      {"Windows_NTX 4.0", ServerKind::Unix},
      {"MACOS Peter's Server", ServerKind::MacOs},
      {"macos", ServerKind::Unix},
      {"VMS MultiNet V4.3(91)", ServerKind::VmsMultiNet},
      {"VMS VAX/VMS V5.5-2", ServerKind::VaxVms},
      {"UNIX Type: L8 (afs-@sys: sun4m_54)", ServerKind::UnixAfs},
      {"UNIX Type: L8 Version: SVR4", ServerKind::UnixSvr4},
      {"UNKNOWN Type: L8", ServerKind::UnknownL8},
      {"OS/MVS is the operating system of this server.", ServerKind::Mvs},
      {"", ServerKind::Unix},
  };
  // The reply text labels each failing case.
  for (const auto& c : cases) EXPECT_EQ(ClassifySystReply(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace tarn
