/*
 * Appends an archive in the format ArchiveReader decodes. It remembers each class written with its
 * index, so that a later object of that class is tagged with the index instead of a repeated class
 * record.
 */
#include <bit>
#include <cstring>

#include "model/Archive.h"

namespace tarn {

void ArchiveWriter::WriteU8(uint8_t v) { bytes_.push_back(v); }

void ArchiveWriter::WriteU16(uint16_t v) {
  bytes_.push_back(static_cast<uint8_t>(v));
  bytes_.push_back(static_cast<uint8_t>(v >> 8));
}

void ArchiveWriter::WriteU32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void ArchiveWriter::WriteF64(double v) {
  const uint64_t bits = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void ArchiveWriter::WriteCount(uint32_t n) {
  // 0xFFFF itself is the reader's escape to a 32-bit count, so it is written in the long form.
  if (n < 0xFFFF) {
    WriteU16(static_cast<uint16_t>(n));
  } else {
    WriteU16(0xFFFF);
    WriteU32(n);
  }
}

void ArchiveWriter::WriteText(std::string_view text) {
  // Texts longer than 4 GiB cannot be written; they are cut.
  const size_t size = text.size() > 0xFFFFFFFEu ? 0xFFFFFFFEu : text.size();
  if (size < 0xFF) {
    WriteU8(static_cast<uint8_t>(size));
  } else if (size < 0xFFFE) {
    WriteU8(0xFF);
    WriteU16(static_cast<uint16_t>(size));
  } else {
    WriteU8(0xFF);
    WriteU16(0xFFFF);
    WriteU32(static_cast<uint32_t>(size));
  }
  bytes_.insert(bytes_.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(size));
}

void ArchiveWriter::WriteNewObject(std::string_view className, uint16_t schema) {
  for (const KnownClass& c : classes_) {
    if (c.name != className) continue;
    if (c.index < archive::kBigObjectTag) {
      WriteU16(static_cast<uint16_t>(archive::kClassTag | c.index));
    } else {
      WriteU16(archive::kBigObjectTag);
      WriteU32(archive::kBigClassTag | c.index);
    }
    // The object takes an index too, keeping indexes in step with the reader's: with class A at 1
    // and its first object at 2, a second A object is tagged 0x8001 and takes 3.
    ++nextIndex_;
    return;
  }
  WriteU16(archive::kNewClassTag);
  WriteU16(schema);
  WriteU16(static_cast<uint16_t>(className.size()));
  bytes_.insert(bytes_.end(), className.begin(), className.end());
  classes_.push_back({std::string(className), nextIndex_++});
  ++nextIndex_;
}

}  // namespace tarn
