#include "model/FTPItem.h"

#include <algorithm>

#include "model/Archive.h"

namespace tarn {

// An entry of up to 104 bytes takes a 112-byte block of the allocator.
static_assert(sizeof(CFTPItem) <= 104, "a million entries must stay small");

CFTPItem::CFTPItem(const CFTPItem& other)
    : parent_(other.parent_),
      size_(other.size_),
      name_(other.name_),
      pathHead_(other.pathHead_),
      extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr),
      typeText_(other.typeText_),
      attributes_(other.attributes_),
      date_(other.date_),
      imageIndex_(other.imageIndex_),
      isLink_(other.isLink_),
      ownPath_(other.ownPath_) {}

CFTPItem& CFTPItem::operator=(const CFTPItem& other) {
  if (this != &other) *this = CFTPItem(other);
  return *this;
}

CFTPItem::~CFTPItem() = default;

CFTPItem::Extras& CFTPItem::MakeExtras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

const EntryAttributes& CFTPItem::Attributes() const {
  static const EntryAttributes kNone;
  return attributes_.empty() ? kNone : *attributes_.get();
}

const std::string& CFTPItem::LinkTarget() const { return extras_ ? extras_->linkTarget.str() : SharedText::None(); }

void CFTPItem::SetDescription(std::string_view description) {
  if (!description.empty() || extras_) MakeExtras().description = SharedText(description);
}

void CFTPItem::MakeFolder() {
  static const SharedText folderType(kFolderTypeText);
  imageIndex_ = 0;
  typeText_ = folderType;
}

void CFTPItem::MakeFile() {
  imageIndex_ = -1;
  typeText_ = SharedText();
}

void CFTPItem::SetFullPath(std::string_view fullPath, TextPool* folderPaths) {
  // Split off the name only at a separator, so the path's last component
  // (and with it the extension) is the name's.
  const bool endsInName = !name_.empty() && fullPath.size() > name_.size() && fullPath.ends_with(name_) &&
                          (fullPath[fullPath.size() - name_.size() - 1] == '/' ||
                           fullPath[fullPath.size() - name_.size() - 1] == '\\');
  const std::string_view head = endsInName ? fullPath.substr(0, fullPath.size() - name_.size()) : fullPath;
  pathHead_ = folderPaths ? folderPaths->Intern(head) : SharedText(head);
  ownPath_ = !endsInName;
}

void CFTPItem::Rename(std::string newName) {
  if (!ownPath_) {
    pathHead_ = SharedText(FullPath());
    ownPath_ = true;
  }
  name_ = std::move(newName);
}

void CFTPItem::ToggleFolderFile() {
  if (IsFolder())
    MakeFile();
  else
    MakeFolder();
}

void CFTPItem::CopyFromLinkTarget(const CFTPItem& target) {
  MakeExtras().linkedItem = &target;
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
  out.WriteText(Description());
  out.WriteText(Group());
  out.WriteText(name_);
  out.WriteText(Owner());
  out.WriteText(FullPath());
  out.WriteText(Permissions());
  out.WriteText(typeText_.str());
}

bool CFTPItem::Serialize(ArchiveReader& in, TextPool* texts) {
  int32_t isLink = 0, imageIndex = 0, status = 0;
  uint32_t size = 0;
  double value = 0;
  std::string description, group, owner, fullPath, permissions, typeText;
  if (!in.ReadI32(isLink) || !in.ReadU32(size) || !in.ReadI32(imageIndex) ||
      !in.ReadI32(status) || !in.ReadF64(value) || !in.ReadText(description) ||
      !in.ReadText(group) || !in.ReadText(name_) || !in.ReadText(owner) ||
      !in.ReadText(fullPath) || !in.ReadText(permissions) || !in.ReadText(typeText))
    return false;
  TextPool ownPool;
  TextPool& pool = texts ? *texts : ownPool;
  SetDescription(description);
  attributes_ = pool.Intern(EntryAttributes{pool.Intern(permissions), pool.Intern(owner), pool.Intern(group)});
  typeText_ = pool.Intern(typeText);
  SetFullPath(fullPath, &pool);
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
  return {name_, Description(), SizeText(), typeText_.str(), DateText(locale), Permissions(), Owner(), Group()};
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
