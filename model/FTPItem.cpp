#include "model/FTPItem.h"

#include <algorithm>

#include "model/Archive.h"

namespace tarn {

void CFTPItem::MakeFolder() {
  imageIndex_ = 0;
  typeText_ = kFolderTypeText;
}

void CFTPItem::MakeFile() {
  imageIndex_ = -1;
  typeText_.clear();
}

void CFTPItem::ToggleFolderFile() {
  if (IsFolder())
    MakeFile();
  else
    MakeFolder();
}

void CFTPItem::CopyFromLinkTarget(const CFTPItem& target) {
  linkedItem_ = &target;
  imageIndex_ = target.imageIndex_;
  typeText_ = target.typeText_;
  size_ = target.size_;
  date_ = target.date_;
}

void CFTPItem::Serialize(ArchiveWriter& out) const {
  out.WriteI32(isLink_ ? 1 : 0);
  out.WriteU32(static_cast<uint32_t>(std::min(size_, kMaxStoredSize)));
  out.WriteI32(imageIndex_);
  out.WriteI32(static_cast<int32_t>(date_.GetStatus()));
  out.WriteF64(date_.Value());
  out.WriteText(description_);
  out.WriteText(group_);
  out.WriteText(name_);
  out.WriteText(owner_);
  out.WriteText(fullPath_);
  out.WriteText(permissions_);
  out.WriteText(typeText_);
}

bool CFTPItem::Serialize(ArchiveReader& in) {
  int32_t isLink = 0, imageIndex = 0, status = 0;
  uint32_t size = 0;
  double value = 0;
  if (!in.ReadI32(isLink) || !in.ReadU32(size) || !in.ReadI32(imageIndex) ||
      !in.ReadI32(status) || !in.ReadF64(value) || !in.ReadText(description_) ||
      !in.ReadText(group_) || !in.ReadText(name_) || !in.ReadText(owner_) ||
      !in.ReadText(fullPath_) || !in.ReadText(permissions_) || !in.ReadText(typeText_))
    return false;
  isLink_ = isLink != 0;
  size_ = size;
  imageIndex_ = imageIndex == 0 ? 0 : -1;
  // A status the program never writes reads as an invalid date.
  if (status < 0 || status > 2) status = static_cast<int32_t>(OleDate::Status::Invalid);
  date_ = OleDate(value, static_cast<OleDate::Status>(status));
  return true;
}

std::string CFTPItem::SizeText() const {
  if (IsFolder()) return "";
  const uint64_t kb = size_ / 1024 + (size_ % 1024 != 0 ? 1 : 0);
  return std::to_string(kb) + "KB";
}

std::string CFTPItem::DateText(const DateLocale& locale) const { return date_.Format(locale); }

std::array<std::string, CFTPItem::kColumnCount> CFTPItem::RowTexts(const DateLocale& locale) const {
  return {name_, description_, SizeText(), typeText_, DateText(locale), permissions_, owner_, group_};
}

std::string CFTPItem::GetExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = last.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(last.substr(dot));
}

bool CFTPItem::IsBinaryName(std::string_view path) {
  static constexpr std::string_view kBinary[] = {
      ".ARJ", ".AVI", ".BMP", ".DLL", ".DBF", ".EXE", ".GIF", ".GZ",  ".JPG", ".LIB",
      ".LZH", ".MDB", ".OBJ", ".TIF", ".TGA", ".TGZ", ".XLS", ".Z",   ".ZIP"};
  std::string ext = GetExtension(path);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return std::find(std::begin(kBinary), std::end(kBinary), ext) != std::end(kBinary);
}

}  // namespace tarn
