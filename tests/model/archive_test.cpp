/*
 * Tests the binary archive writer and reader: little-endian integers and doubles, counts and text
 * lengths with short and escaped long forms, and object tags that name a class once and then refer
 * to it by index. Each test writes with ArchiveWriter, compares the exact bytes, then reads them
 * back with ArchiveReader. The failure tests check that a read that cannot be satisfied returns
 * false, leaves its output untouched, and leaves the reader failed for every later read.
 */
#include "model/Archive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// Each int is cut to its low 8 bits.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(ArchiveTest, IntegersAndDoublesAreLittleEndian) {
  ArchiveWriter out;
  out.WriteU16(0x1234);
  out.WriteU32(0xA1B2C3D4);
  out.WriteI32(-2);
  out.WriteF64(1.0);
  // -2 is FE FF FF FF in two's complement, and 1.0 as an IEEE 754 double is 0x3FF0000000000000,
  // six zero bytes then F0 3F.
  EXPECT_EQ(out.Bytes(), Bytes({0x34, 0x12, 0xD4, 0xC3, 0xB2, 0xA1, 0xFE, 0xFF, 0xFF, 0xFF, 0,
                                0, 0, 0, 0, 0, 0xF0, 0x3F}));
  ArchiveReader in(out.Bytes());
  uint16_t a;
  uint32_t b;
  int32_t c;
  double d;
  // Reads go in write order; && stops at the first failure.
  ASSERT_TRUE(in.ReadU16(a) && in.ReadU32(b) && in.ReadI32(c) && in.ReadF64(d));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0xA1B2C3D4u);
  EXPECT_EQ(c, -2);
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(in.AtEnd());
}

// Counts up to 0xFFFE take two bytes; 0xFFFF and above take an FF FF marker then four bytes, e.g.
// 0x12345678 becomes FF FF 78 56 34 12.
TEST(ArchiveTest, CountsUseTheShortFormBelow0xFFFF) {
  const struct {
    uint32_t n;
    std::vector<uint8_t> bytes;
  } cases[] = {{0, Bytes({0, 0})},
               {5, Bytes({5, 0})},
               {0xFFFE, Bytes({0xFE, 0xFF})},
               {0xFFFF, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0})},
               {0x12345678, Bytes({0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12})}};
  for (const auto& c : cases) {
    ArchiveWriter out;
    out.WriteCount(c.n);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.n;
    ArchiveReader in(c.bytes);
    uint32_t n = 0;
    // The second argument sets how many bytes each counted element needs; 0 lets any count pass,
    // while the test further down shows count 2 with 2 fitting four remaining bytes and 3 not.
    EXPECT_TRUE(in.ReadCount(n, 0));
    EXPECT_EQ(n, c.n);
  }
}

// Under 255 a single length byte; up to 0xFFFD, FF then 16 bits; from 0xFFFE, FF FF FF then 32
// bits, since a 16-bit 0xFFFE is the wide-text marker and 0xFFFF the escape. 70000 is 0x11170,
// hence 70 11 01 00.
TEST(ArchiveTest, TextsTakeTheThreeLengthForms) {
  const struct {
    size_t length;
    std::vector<uint8_t> prefix;
  } cases[] = {{0, Bytes({0})},
               {254, Bytes({254})},
               {255, Bytes({0xFF, 0xFF, 0x00})},
               {0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
               {0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0})},
               {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})}};
  for (const auto& c : cases) {
    std::string text(c.length, 'x');
    // A distinct last character catches a reader that drops or shifts the final byte.
    if (!text.empty()) text.back() = 'y';
    ArchiveWriter out;
    out.WriteText(text);
    const auto& bytes = out.Bytes();
    // Text is stored without a terminator, so the size is just prefix plus characters.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;
    ArchiveReader in(bytes);
    std::string back;
    ASSERT_TRUE(in.ReadText(back));
    EXPECT_EQ(back, text);
    EXPECT_TRUE(in.AtEnd());
  }
}

// The 16-bit case claims 0x0100 bytes with one present; the 32-bit case claims 0xFFFFFFF0 with
// none.
TEST(ArchiveTest, ForgedAndTruncatedLengthsFailWithoutReading) {
  const std::vector<uint8_t> inputs[] = {
      Bytes({5, 'a', 'b'}),                                // short text
      Bytes({0xFF, 0x00, 0x01, 'a'}),                      // 16-bit length past the end
      Bytes({0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFF, 0xFF}),   // 32-bit length past the end
      Bytes({0xFF, 0xFE, 0xFF, 2, 'a', 0}),                // wide-text marker
      Bytes({0xFF, 0xFF}),                                 // cut inside the prefix
      Bytes({}),
  };
  for (const auto& input : inputs) {
    ArchiveReader in(input);
    std::string text = "unchanged";
    EXPECT_FALSE(in.ReadText(text));
    EXPECT_FALSE(in.Ok());
    EXPECT_EQ(text, "unchanged");
  }
}

// FF FF escapes to 0x7FFFFFFF elements of 2 bytes, which four remaining bytes cannot hold.
TEST(ArchiveTest, ACountTheInputCannotHoldFails) {
  const auto bytes = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4});
  ArchiveReader in(bytes);
  uint32_t n = 0;
  EXPECT_FALSE(in.ReadCount(n, 2));

  const auto fits = Bytes({2, 0, 1, 2, 3, 4});
  ArchiveReader ok(fits);
  EXPECT_TRUE(ok.ReadCount(n, 2));
  EXPECT_EQ(n, 2u);
  ArchiveReader tooMany(fits);
  EXPECT_FALSE(tooMany.ReadCount(n, 3));
}

// Three bytes cannot hold a U32; the one-byte read after it must fail too.
TEST(ArchiveTest, AFailureIsSticky) {
  const auto bytes = Bytes({1, 2, 3});
  ArchiveReader in(bytes);
  uint32_t v;
  EXPECT_FALSE(in.ReadU32(v));
  uint8_t b;
  EXPECT_FALSE(in.ReadU8(b));
  EXPECT_FALSE(in.Ok());
}

// A new class is FF FF, a 16-bit schema, a 16-bit name length and the name; class records and
// objects share one numbering from 1. A known class is written as 0x8000 plus its index (03 80, 01
// 80); a null tag is 00 00.
TEST(ArchiveTest, ObjectTagsNameClassesOnceAndIndexInOrder) {
  ArchiveWriter out;
  out.WriteNewObject("CFTPDir", 0);   // class 1, object 2
  out.WriteNewObject("CFTPItem", 0);  // class 3, object 4
  out.WriteNewObject("CFTPItem", 0);  // object 5
  out.WriteNewObject("CFTPDir", 0);   // object 6
  out.WriteNullObject();
  std::vector<uint8_t> expected = Bytes({0xFF, 0xFF, 0, 0, 7, 0});
  for (char c : std::string("CFTPDir")) expected.push_back(static_cast<uint8_t>(c));
  for (int b : {0xFF, 0xFF, 0, 0, 8, 0}) expected.push_back(static_cast<uint8_t>(b));
  for (char c : std::string("CFTPItem")) expected.push_back(static_cast<uint8_t>(c));
  for (int b : {0x03, 0x80, 0x01, 0x80, 0, 0}) expected.push_back(static_cast<uint8_t>(b));
  EXPECT_EQ(out.Bytes(), expected);

  ArchiveReader in(out.Bytes());
  const struct {
    const char* name;
    uint32_t index;
  } news[] = {{"CFTPDir", 2}, {"CFTPItem", 4}, {"CFTPItem", 5}, {"CFTPDir", 6}};
  for (const auto& n : news) {
    ObjectTag tag;
    ASSERT_TRUE(in.ReadObjectTag(tag));
    EXPECT_EQ(tag.kind, ObjectTag::Kind::New);
    EXPECT_EQ(tag.className, n.name);
    EXPECT_EQ(tag.schema, 0);
    EXPECT_EQ(tag.objectIndex, n.index);
  }
  ObjectTag tag;
  ASSERT_TRUE(in.ReadObjectTag(tag));
  EXPECT_EQ(tag.kind, ObjectTag::Kind::Null);
  EXPECT_TRUE(in.AtEnd());
}

// One class record "A" (index 1) and its object (index 2), then the tail.
std::vector<uint8_t> AfterOneObject(std::initializer_list<int> tail) {
  // FF FF, schema 3, name length 1, then "A", so the class takes index 1 and its object index 2.
  std::vector<uint8_t> bytes = Bytes({0xFF, 0xFF, 3, 0, 1, 0, 'A'});
  for (int b : tail) bytes.push_back(static_cast<uint8_t>(b));
  return bytes;
}

// Below 0x8000 a tag refers to an earlier object; with 0x8000 set it names a class for a new
// object; FF 7F escapes to 32 bits with 0x80000000 as the class flag, so FF 7F 01 00 00 80 is a
// new object of class 1, given index 3.
TEST(ArchiveTest, ReferencesAndBigIndexes) {
  const struct {
    std::vector<uint8_t> bytes;
    bool ok;
    ObjectTag::Kind kind;
    uint32_t index;
  } cases[] = {
      {AfterOneObject({0x02, 0x00}), true, ObjectTag::Kind::Reference, 2},
      {AfterOneObject({0xFF, 0x7F, 0x02, 0, 0, 0}), true, ObjectTag::Kind::Reference, 2},
      {AfterOneObject({0xFF, 0x7F, 0x01, 0, 0, 0x80}), true, ObjectTag::Kind::New, 3},
      {AfterOneObject({0x01, 0x80}), true, ObjectTag::Kind::New, 3},
      {AfterOneObject({0x01, 0x00}), false, {}, 0},               // a class is no object
      {AfterOneObject({0x03, 0x00}), false, {}, 0},               // nothing read yet
      {AfterOneObject({0x02, 0x80}), false, {}, 0},               // an object is no class
      {AfterOneObject({0x09, 0x80}), false, {}, 0},               // unknown class
      {AfterOneObject({0xFF, 0x7F, 0x09, 0, 0, 0x80}), false, {}, 0},
      {AfterOneObject({0xFF, 0x7F, 0x09, 0, 0, 0}), false, {}, 0},
      {AfterOneObject({0xFF, 0x7F, 0x02}), false, {}, 0},         // truncated big index
      {AfterOneObject({0xFF, 0xFF, 0, 0, 9, 0, 'C'}), false, {}, 0},  // truncated class name
  };
  for (const auto& c : cases) {
    ArchiveReader in(c.bytes);
    ObjectTag first, second;
    // The first tag is always the new object of class "A" with schema 3.
    ASSERT_TRUE(in.ReadObjectTag(first));
    EXPECT_EQ(first.className, "A");
    EXPECT_EQ(first.schema, 3);
    EXPECT_EQ(in.ReadObjectTag(second), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(second.kind, c.kind);
    EXPECT_EQ(second.objectIndex, c.index);
    EXPECT_EQ(second.className, "A");  // a reference names its object's class too
    EXPECT_EQ(second.schema, 3);
  }
}

}  // namespace
}  // namespace tarn
