// The line-end conversions of ASCII mode, without a network: received text
// in pieces, local text on its way out, and the local byte count of a send
// that stops anywhere in a converted chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/LineEnds.h"

namespace tarn {
namespace {

// Runs received pieces through one converter, as a receive loop does, and
// returns what it would write to disk.
std::string ToLocal(const std::vector<std::string>& pieces) {
  NetworkToLocal converter;
  std::string local;
  std::vector<char> out;
  for (const std::string& piece : pieces) {
    out.assign(piece.size() + 1, '?');
    local.append(out.data(), converter.Convert(piece.data(), piece.size(), out.data()));
  }
  char last = '?';
  local.append(&last, converter.Finish(&last));
  EXPECT_FALSE(converter.Holding());
  return local;
}

std::string ToNetwork(const std::string& local) {
  std::vector<char> out(2 * local.size() + 1, '?');
  return std::string(out.data(), LocalToNetwork(local.data(), local.size(), out.data()));
}

TEST(LineEndsTest, ReceivedTextKeepsLfAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string local;
  };
  const std::vector<Case> cases = {
      {"empty", {}, ""},
      {"an empty piece", {""}, ""},
      {"CR LF lines", {"one\r\ntwo\r\n"}, "one\ntwo\n"},
      {"no final line end", {"one\r\ntwo"}, "one\ntwo"},
      {"LF alone stays", {"one\ntwo\n"}, "one\ntwo\n"},
      {"a lone CR stays", {"a\rb\r\n"}, "a\rb\n"},
      {"CR CR LF", {"a\r\r\nb"}, "a\r\nb"},
      {"CR LF CR LF", {"\r\n\r\n"}, "\n\n"},
      {"LF CR", {"a\n\rb"}, "a\n\rb"},
      {"CR at a piece's end, LF next", {"one\r", "\ntwo"}, "one\ntwo"},
      {"CR at a piece's end, text next", {"one\r", "two"}, "one\rtwo"},
      {"CR at a piece's end, CR LF next", {"a\r", "\r\nb"}, "a\r\nb"},
      {"CR at the data's end", {"one\r\ntwo\r"}, "one\ntwo\r"},
      {"CR alone in each piece", {"\r", "\r", "\n"}, "\r\n"},
      {"held CR across an empty piece", {"a\r", "", "\nb"}, "a\nb"},
      {"only CRs", {"\r\r\r"}, "\r\r\r"},
      {"NUL and high bytes pass", {std::string("\0\xff\r\n", 4)}, std::string("\0\xff\n", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToLocal(c.pieces), c.local);
  }
}

TEST(LineEndsTest, LocalTextGoesWithCrLf) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"no line end", "no line end"},
      {"one\ntwo\n", "one\r\ntwo\r\n"},
      {"\n\n", "\r\n\r\n"},
      {"a\r\nb", "a\r\r\nb"},  // a CR LF on disk comes back as it was
      {"a\rb", "a\rb"},
      {"last\r", "last\r"},
  };
  for (const auto& [local, wire] : cases) {
    SCOPED_TRACE(local);
    EXPECT_EQ(ToNetwork(local), wire);
  }
}

// Whatever a local file holds, sending it and receiving it again in any two
// pieces gives back the same bytes.
TEST(LineEndsTest, SendingAndReceivingGivesTheFileBack) {
  const std::vector<std::string> files = {"a\r\nb", "\r\r\n\n\r", "x\ny\rz\r\n", "\r", "\n", "plain", "end\r\n\r"};
  for (const std::string& file : files) {
    const std::string wire = ToNetwork(file);
    for (size_t cut = 0; cut <= wire.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "file " << testing::PrintToString(file) << ", cut at " << cut);
      EXPECT_EQ(ToLocal({wire.substr(0, cut), wire.substr(cut)}), file);
    }
  }
}

// The local bytes a wire prefix stands for: those whose whole wire form lies
// in it. Summed over the pieces of any send, the count is the local length.
TEST(LineEndsTest, LocalByteCountOfASendStoppedAnywhere) {
  const std::vector<std::string> files = {"one\ntwo\n", "a\r\nb", "\n\n\n", "no feed", "\r\n\r", ""};
  for (const std::string& file : files) {
    const std::string wire = ToNetwork(file);
    for (size_t p = 0; p <= wire.size(); ++p) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(file) << " up to " << p);
      size_t whole = 0;  // the longest local prefix whose wire form fits in p bytes
      while (whole < file.size() && ToNetwork(file.substr(0, whole + 1)).size() <= p) ++whole;
      EXPECT_EQ(LocalBytesOf(wire.data(), wire.size(), 0, p), whole);
      EXPECT_EQ(LocalBytesOf(wire.data(), wire.size(), 0, p) + LocalBytesOf(wire.data(), wire.size(), p, wire.size()),
                file.size());
    }
  }
}

}  // namespace
}  // namespace tarn
