/*
 * Decodes the archive from a borrowed byte span. Every read goes through Take, which fails for
 * good once anything is short. ReadObjectTag keeps a table of class and object indexes so that
 * later tags can name a class or object seen before. Class names are views into the input.
 */
#include <bit>
#include <cstring>

#include "model/Archive.h"

namespace tarn {

bool ArchiveReader::Take(size_t n, const uint8_t*& p) {
  // A short read also latches the failure, so every later read fails at once.
  if (!ok_ || n > Remaining()) return ok_ = false;
  p = input_.data() + pos_;
  pos_ += n;
  return true;
}

bool ArchiveReader::ReadU8(uint8_t& v) {
  const uint8_t* p;
  if (!Take(1, p)) return false;
  v = p[0];
  return true;
}

bool ArchiveReader::ReadU16(uint16_t& v) {
  const uint8_t* p;
  if (!Take(2, p)) return false;
  // Little-endian: bytes 34 12 give 0x1234.
  v = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ArchiveReader::ReadU32(uint32_t& v) {
  const uint8_t* p;
  if (!Take(4, p)) return false;
  v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return true;
}

bool ArchiveReader::ReadI32(int32_t& v) {
  uint32_t u;
  if (!ReadU32(u)) return false;
  v = static_cast<int32_t>(u);
  return true;
}

bool ArchiveReader::ReadF64(double& v) {
  const uint8_t* p;
  if (!Take(8, p)) return false;
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  v = std::bit_cast<double>(bits);
  return true;
}

bool ArchiveReader::ReadCount(uint32_t& n, size_t minItemBytes) {
  uint16_t small;
  if (!ReadU16(small)) return false;
  if (small != 0xFFFF) {
    n = small;
  } else if (!ReadU32(n)) {
    return false;
  }
  // With 10 bytes left and items of at least 4 bytes, at most 2 items fit, so a count of 3 fails;
  // a minItemBytes of 0 skips the check.
  if (minItemBytes != 0 && n > Remaining() / minItemBytes) return ok_ = false;
  return true;
}

bool ArchiveReader::ReadText(std::string& text) {
  uint8_t shortLength;
  if (!ReadU8(shortLength)) return false;
  uint32_t length = shortLength;
  // A length below 0xFF fits its byte; 0xFF escapes to a 16-bit length, and a 16-bit 0xFFFF
  // escapes again to 32 bits, so a 300-byte text starts FF 2C 01.
  if (shortLength == 0xFF) {
    uint16_t mid;
    if (!ReadU16(mid)) return false;
    if (mid == 0xFFFE) return ok_ = false;  // a wide-character text: never written
    length = mid;
    if (mid == 0xFFFF && !ReadU32(length)) return false;
  }
  const uint8_t* p;
  if (!Take(length, p)) return false;
  text.assign(reinterpret_cast<const char*>(p), length);
  return true;
}

bool ArchiveReader::NewObjectOf(uint32_t classIndex, ObjectTag& tag) {
  if (classIndex == 0 || classIndex > indexes_.size() || !indexes_[classIndex - 1].isClass)
    return ok_ = false;
  const ClassRecord& c = classes_[indexes_[classIndex - 1].classSlot];
  if (indexes_.size() >= archive::kMaxIndex) return ok_ = false;
  // The object's entry records its class slot, so a later reference resolves to that class; a new
  // class record thus takes two indexes, 1 for the class and 2 for its first object.
  indexes_.push_back({false, indexes_[classIndex - 1].classSlot});
  tag.kind = ObjectTag::Kind::New;
  tag.className = c.name;
  tag.schema = c.schema;
  tag.objectIndex = static_cast<uint32_t>(indexes_.size());
  return true;
}

bool ArchiveReader::ReadObjectTag(ObjectTag& tag) {
  tag = ObjectTag{};
  uint16_t word;
  if (!ReadU16(word)) return false;
  if (word == archive::kNullTag) return true;
  // Checked before the class bit, which 0xFFFF also has set.
  if (word == archive::kNewClassTag) {
    uint16_t schema, nameLength;
    if (!ReadU16(schema) || !ReadU16(nameLength)) return false;
    const uint8_t* p;
    if (!Take(nameLength, p)) return false;
    if (indexes_.size() >= archive::kMaxIndex) return ok_ = false;
    classes_.push_back({std::string_view(reinterpret_cast<const char*>(p), nameLength), schema});
    indexes_.push_back({true, static_cast<uint32_t>(classes_.size() - 1)});
    return NewObjectOf(static_cast<uint32_t>(indexes_.size()), tag);
  }
  if (word & archive::kClassTag) return NewObjectOf(word & ~archive::kClassTag, tag);

  uint32_t index = word;
  if (word == archive::kBigObjectTag) {
    if (!ReadU32(index)) return false;
    if (index & archive::kBigClassTag) return NewObjectOf(index & ~archive::kBigClassTag, tag);
  }
  // A reference must name an object already read, never a class entry.
  if (index == 0 || index > indexes_.size() || indexes_[index - 1].isClass) return ok_ = false;
  const ClassRecord& c = classes_[indexes_[index - 1].classSlot];
  tag.kind = ObjectTag::Kind::Reference;
  tag.className = c.name;
  tag.schema = c.schema;
  tag.objectIndex = index;
  return true;
}

}  // namespace tarn
