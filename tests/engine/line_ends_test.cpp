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

// Runs local pieces through one converter, as a send loop does, and returns
// what goes on the wire.
std::string ToNetwork(const std::vector<std::string>& pieces) {
  LocalToNetwork converter;
  std::string wire;
  std::vector<char> out;
  for (const std::string& piece : pieces) {
    out.assign(2 * piece.size() + 1, '?');
    wire.append(out.data(), converter.Convert(piece.data(), piece.size(), out.data()));
  }
  return wire;
}

std::string ToNetwork(const std::string& local) { return ToNetwork(std::vector<std::string>{local}); }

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
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string wire;
  };
  const std::vector<Case> cases = {
      {"empty", {""}, ""},
      {"no line end", {"no line end"}, "no line end"},
      {"LF lines", {"one\ntwo\n"}, "one\r\ntwo\r\n"},
      {"LF LF", {"\n\n"}, "\r\n\r\n"},
      {"CR LF goes as it is", {"a\r\nb\r\n"}, "a\r\nb\r\n"},
      {"LF first", {"\nx"}, "\r\nx"},
      {"a lone CR stays", {"a\rb"}, "a\rb"},
      {"CR at the end", {"last\r"}, "last\r"},
      {"CR CR LF", {"a\r\r\nb"}, "a\r\r\nb"},
      {"LF CR LF", {"\n\r\n"}, "\r\n\r\n"},
      {"LF CR", {"a\n\rb"}, "a\r\n\rb"},
      {"mixed", {"one\ntwo\r\nthree\rfour\n"}, "one\r\ntwo\r\nthree\rfour\r\n"},
      {"CR ends a piece, LF starts the next", {"a\r", "\nb"}, "a\r\nb"},
      {"LF ends a piece, LF starts the next", {"a\n", "\nb"}, "a\r\n\r\nb"},
      {"text ends a piece, LF starts the next", {"a", "\nb"}, "a\r\nb"},
      {"CR ends a piece, text starts the next", {"a\r", "b\n"}, "a\rb\r\n"},
      {"CR held across an empty piece", {"a\r", "", "\n"}, "a\r\n"},
      {"NUL and high bytes pass", {std::string("\0\xff\n", 3)}, std::string("\0\xff\r\n", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToNetwork(c.pieces), c.wire);
  }
}

// Sending a local file and receiving it again in any two pieces gives back
// its text with LF line ends: a file in LF form comes back as it was, one in
// CR LF form with LF, and a lone CR stays.
TEST(LineEndsTest, SendingAndReceivingGivesTheTextBackWithLf) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a\nb", "a\nb"},          {"a\r\nb", "a\nb"},    {"\r\r\n\n\r", "\r\n\n\r"},
      {"x\ny\rz\r\n", "x\ny\rz\n"}, {"\r", "\r"},          {"\n", "\n"},
      {"plain", "plain"},        {"end\r\n\r", "end\n\r"},
  };
  for (const auto& [file, back] : files) {
    for (size_t cut = 0; cut <= file.size(); ++cut) {
      const std::string wire = ToNetwork({file.substr(0, cut), file.substr(cut)});
      for (size_t split = 0; split <= wire.size(); ++split) {
        SCOPED_TRACE(testing::Message() << "file " << testing::PrintToString(file) << ", sent cut at " << cut
                                        << ", received cut at " << split);
        EXPECT_EQ(ToLocal({wire.substr(0, split), wire.substr(split)}), back);
      }
    }
  }
}

// The local bytes a wire prefix stands for: those whose whole wire form lies
// in it. Summed over the pieces of any send, the count is the local length.
TEST(LineEndsTest, LocalByteCountOfASendStoppedAnywhere) {
  const std::vector<std::string> files = {"one\ntwo\n", "a\r\nb", "\n\n\n", "no feed", "\r\n\r", "\n\r\n\r\r\n", ""};
  for (const std::string& file : files) {
    LocalToNetwork converter;
    std::vector<char> out(2 * file.size() + 1);
    const size_t wireLength = converter.Convert(file.data(), file.size(), out.data());
    for (size_t p = 0; p <= wireLength; ++p) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(file) << " up to " << p);
      size_t whole = 0;  // the longest local prefix whose wire form fits in p bytes
      while (whole < file.size() && ToNetwork(file.substr(0, whole + 1)).size() <= p) ++whole;
      EXPECT_EQ(converter.LocalBytesOf(0, p), whole);
      EXPECT_EQ(converter.LocalBytesOf(0, p) + converter.LocalBytesOf(p, wireLength), file.size());
    }
  }
}

}  // namespace
}  // namespace tarn
