// Names and data with awkward bytes survive the text file, and the file stays
// readable text.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/Registry.h"
#include "tests/support/RegValuePrinter.h"
#include "tests/support/TempDir.h"

namespace tarn {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

// Binary mode keeps every byte as written, so the checks below see the file's exact bytes rather
// than a translated form.
std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Yields 256 chars holding the byte values 0 through 255 in order; the substr(1) below drops only
// the leading zero byte.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// Each name mimics a piece of the file's own syntax: backslash and slash separators, quotes, an
// equals sign, line breaks and a tab, an escape-like backslash sequence, the words "end" and
// "key", a leading "#", and edge spaces. Bytes that are not valid UTF-8 and an embedded NUL are
// included too. The NUL entry uses the length-taking constructor because a plain literal would
// stop at the NUL.
const std::string kAwkwardNames[] = {
    "My\\Site",
    "a/b",
    "say \"hi\"",
    "key=value",
    "line one\nline two\r\n\ttabbed",
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",  // Grüße, CJK, emoji
    "\\x41 not an escape",
    "end",
    "key \"Software\"",
    "#hash",
    " leading and trailing ",
    "bad utf-8 \xC3 \xFF \xED\xA0\x80 \xC2\x85",
    std::string("nul\0inside", 10),
    AllBytes().substr(1),  // a key name may not be empty, but may hold any other byte
};

// Each awkward name serves three times over: as a subkey name, as a value name, and as that
// value's text.
TEST(RegistryFormatTest, AwkwardKeyNamesValueNamesAndTextsRoundTrip) {
  test::TempDir dir;
  Registry reg(dir.path());
  RegPath profiles = {"Software", "Tarnwick", "Profiles"};
  for (const std::string& name : kAwkwardNames) {
    RegPath key = profiles;
    key.push_back(name);
    ASSERT_EQ(reg.SetValue(kUser, key, name, RegValue::MakeSz(name)), RegStatus::Ok);
  }
  // The expected order is the array's order, because subkeys enumerate in the order they were
  // created.
  std::vector<std::string> expectedKeys(std::begin(kAwkwardNames), std::end(kAwkwardNames));
  // A second instance opened on the same folder forces the check through the file on disk, not
  // through the first instance's memory.
  Registry fresh(dir.path());
  EXPECT_EQ(fresh.EnumSubkeys(kUser, profiles), expectedKeys);
  for (const std::string& name : kAwkwardNames) {
    RegPath key = profiles;
    key.push_back(name);
    std::vector<RegNamedValue> expected = {{name, RegValue::MakeSz(name)}};
    EXPECT_EQ(fresh.EnumValues(kUser, key), expected);
  }
  // A backslash inside a name is part of the name, never a separator.
  EXPECT_FALSE(fresh.KeyExists(kUser, {"Software", "Tarnwick", "Profiles", "My"}));
}

TEST(RegistryFormatTest, EmptyAndExtremeDataRoundTrip) {
  test::TempDir dir;
  Registry reg(dir.path());
  std::string all = AllBytes();
  // Covers the unnamed value (empty name), empty text, empty binary, all 256 bytes as both binary
  // and text, and both ends of the dword range.
  std::vector<RegNamedValue> values = {
      {"", RegValue::MakeSz("the unnamed value")},
      {"empty text", RegValue::MakeSz("")},
      {"empty bytes", RegValue::MakeBinary({})},
      {"all bytes", RegValue::MakeBinary(std::vector<uint8_t>(all.begin(), all.end()))},
      {"all bytes as text", RegValue::MakeSz(all)},
      {"zero", RegValue::MakeDword(0)},
      {"max", RegValue::MakeDword(0xFFFFFFFFu)},
  };
  for (const RegNamedValue& v : values) {
    ASSERT_EQ(reg.SetValue(kUser, {"K"}, v.name, v.value), RegStatus::Ok) << v.name;
  }
  // Comparing whole vectors checks each name, type, data and the insertion order after a reload by
  // a temporary instance.
  EXPECT_EQ(Registry(dir.path()).EnumValues(kUser, {"K"}), values);
}

TEST(RegistryFormatTest, FileIsLineOrientedTextWithReadableNames) {
  test::TempDir dir;
  Registry reg(dir.path());
  // The key name carries non-ASCII bytes, the value name a newline, and the data a 0x01 control
  // byte.
  ASSERT_EQ(reg.SetValue(kUser,
                         {"Software",
                          "Gr\xC3\xBC\xC3\x9F"
                          "e"},
                         "multi\nline", RegValue::MakeSz("x\x01y")),
            RegStatus::Ok);
  std::string text = ReadWholeFile(reg.FilePath(kUser));
  // Non-ASCII bytes are written raw inside the quotes, which keeps names readable in the file.
  EXPECT_NE(text.find("key \"Software\" \"Gr\xC3\xBC\xC3\x9F"
                      "e\"\n"),
            std::string::npos)
      << text;
  // The source's "\\n" is a literal backslash-n: the newline in the name is escaped as \n, and the
  // 0x01 byte as \x01.
  EXPECT_NE(text.find("sz \"multi\\nline\" \"x\\x01y\"\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nend\n")) << text;
  // The cast to unsigned char makes bytes from 0x80 up count as large rather than negative on
  // signed-char platforms. Only newline may be below 0x20, so a raw tab or CR fails.
  for (char c : text) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n');
}

TEST(RegistryFormatTest, HandEditedFileWithCommentsAndBlankLinesIsRead) {
  test::TempDir dir;
  Registry reg(dir.path());
  // The reader must cope with a comment line, a blank line, a leading tab, runs of spaces, and hex
  // digits in mixed case ("0A0b").
  std::ofstream(reg.FilePath(kUser)) << "tarnwick-registry 1\n"
                                        "# edited by hand\n"
                                        "\n"
                                        "key \"Software\"\n"
                                        "\tdword  \"A\"   12\n"
                                        "binary \"B\" 0A0b\n"
                                        "end\n";
  // Lowercase lookups find "Software" and "A", so names read from a file fold ASCII case just like
  // names set through the API.
  EXPECT_EQ(reg.QueryValue(kUser, {"software"}, "a"), RegValue::MakeDword(12));
  EXPECT_EQ(reg.QueryValue(kUser, {"software"}, "b"), RegValue::MakeBinary({0x0A, 0x0B}));
}

}  // namespace
}  // namespace tarn
