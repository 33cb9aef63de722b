// The object archive of cache files and imported site files: little-endian
// integers and doubles, counts, length-prefixed texts and object records
// whose tags name a new class, a new object of a known class, a reference
// to an object already read, or the null object.
//
// Class and object indexes count from 1 in order of appearance: a new class
// record takes the next index, then its new object the following one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

namespace archive {
inline constexpr uint16_t kNullTag = 0x0000;
inline constexpr uint16_t kNewClassTag = 0xFFFF;
inline constexpr uint16_t kClassTag = 0x8000;       // + class index below 0x7FFF
inline constexpr uint16_t kBigObjectTag = 0x7FFF;   // then a 32-bit index
inline constexpr uint32_t kBigClassTag = 0x80000000;
inline constexpr uint32_t kMaxIndex = 0x7FFFFFFE;
}  // namespace archive

class ArchiveWriter {
 public:
  void WriteU8(uint8_t v);
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  void WriteI32(int32_t v) { WriteU32(static_cast<uint32_t>(v)); }
  void WriteF64(double v);
  void WriteCount(uint32_t n);
  void WriteText(std::string_view text);
  // The tag (and, the first time a class appears, its class record) that
  // opens a new object; the object's body follows.
  void WriteNewObject(std::string_view className, uint16_t schema);
  void WriteNullObject() { WriteU16(archive::kNullTag); }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  struct KnownClass {
    std::string name;
    uint32_t index;
  };
  std::vector<uint8_t> bytes_;
  std::vector<KnownClass> classes_;
  uint32_t nextIndex_ = 1;
};

// One object record's tag, as read.
struct ObjectTag {
  enum class Kind { Null, New, Reference };
  Kind kind = Kind::Null;
  // New and Reference: the object's class, pointing into the reader's input.
  std::string_view className;
  uint16_t schema = 0;
  // New: the index the object takes; Reference: the object referred to.
  uint32_t objectIndex = 0;
};

// Reads from a byte span that must outlive the reader. Every read checks what
// remains; the first failure makes this and every later read fail, so a
// caller may check Ok() once at the end of a structure.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::span<const uint8_t> input) : input_(input) {}

  bool ReadU8(uint8_t& v);
  bool ReadU16(uint16_t& v);
  bool ReadU32(uint32_t& v);
  bool ReadI32(int32_t& v);
  bool ReadF64(double& v);
  // A count of items that each take at least minItemBytes of the input; a
  // count the rest of the input cannot hold fails, so callers may reserve it.
  bool ReadCount(uint32_t& n, size_t minItemBytes = 1);
  bool ReadText(std::string& text);
  bool ReadObjectTag(ObjectTag& tag);

  bool Ok() const { return ok_; }
  bool AtEnd() const { return pos_ == input_.size(); }
  size_t Remaining() const { return input_.size() - pos_; }
  // Marks the archive as failed (for a structure its reader rejects).
  bool Fail() { return ok_ = false; }

 private:
  bool Take(size_t n, const uint8_t*& p);

  struct Entry {
    bool isClass;
    uint32_t classSlot;  // into classes_
  };
  struct ClassRecord {
    std::string_view name;
    uint16_t schema;
  };
  bool NewObjectOf(uint32_t classIndex, ObjectTag& tag);

  std::span<const uint8_t> input_;
  size_t pos_ = 0;
  bool ok_ = true;
  std::vector<ClassRecord> classes_;
  std::vector<Entry> indexes_;  // entry i-1 describes index i
};

}  // namespace tarn
