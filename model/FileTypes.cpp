/*
 * Maps a file extension to an icon index and a type text. The desktop is asked through
 * IFileTypeSource only for an extension not stored yet. Found extensions and their names go into
 * two parallel vectors, so extension i is always image i + 2, after the folder and generic-file
 * slots. LookUp adds a per-extension memo in front of ImageFor and interns the resulting text into
 * a pool that entries share.
 */
#include "model/FileTypes.h"

#include <algorithm>
#include <cctype>

#include "model/FTPItem.h"

namespace tarn {

FileTypeCache::FileTypeCache(IFileTypeSource& source, std::function<void()> onLimit)
    : source_(source), onLimit_(std::move(onLimit)) {}

int32_t FileTypeCache::ImageFor(std::string_view extension, std::string& typeText) {
  // An empty extension gets the generic icon and "File" without asking the source.
  if (extension.empty()) {
    typeText = "File";
    return kFileImage;
  }
  const auto known = std::find(extensions_.begin(), extensions_.end(), extension);
  if (known != extensions_.end()) {
    const size_t i = static_cast<size_t>(known - extensions_.begin());
    typeText = typeNames_[i];
    return static_cast<int32_t>(i) + 2;
  }
  // ".txt" gives "TXT File".
  std::string fallback(extension.substr(1));
  std::transform(fallback.begin(), fallback.end(), fallback.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  fallback += " File";
  // Once more than kMaxKnown extensions are stored, every new one gets the fallback text and the
  // generic icon. Clearing onLimit_ makes the callback run at most once.
  if (extensions_.size() > kMaxKnown) {
    if (onLimit_) onLimit_();
    onLimit_ = nullptr;  // once is enough to tell
    typeText = fallback;
    return kFileImage;
  }
  const std::string name = source_.TypeName(extension);
  if (name.empty()) {
    typeText = fallback;
    return kFileImage;
  }
  // A text the caller already set is kept; only an empty one takes the desktop's name.
  if (typeText.empty()) typeText = name;
  // Without an icon nothing is stored, so the extension is asked again next time, though typeText
  // already holds the name.
  if (!source_.AddIcon(extension)) return kFileImage;
  extensions_.emplace_back(extension);
  typeNames_.push_back(typeText);
  // After the push the new index is size - 1, so its image (index + 2) is size + 1.
  return static_cast<int32_t>(extensions_.size()) + 1;
}

void FileTypeCache::LookUp(CFTPItem& entry) {
  // -1 marks an entry not looked up yet; any other index is left as it is.
  if (entry.ImageIndex() != -1) return;
  const CFTPItem* linked = entry.IsLink() ? entry.LinkedItem() : nullptr;
  const std::string extension = (linked ? *linked : entry).Extension();
  // Most entries have no type text yet, and a folder repeats a few
  // extensions: those are answered once.
  if (entry.TypeText().empty()) {
    if (const auto known = lookedUp_.find(extension); known != lookedUp_.end()) {
      entry.SetImageIndex(known->second.first);
      entry.SetTypeText(known->second.second);
      return;
    }
  }
  // Only entries without their own text are memoised, since ImageFor keeps a given text and the
  // answer then depends on it. The memo stops growing at kMaxRemembered.
  const bool remember = entry.TypeText().empty() && lookedUp_.size() < kMaxRemembered;
  std::string typeText = entry.TypeText();
  const int32_t image = ImageFor(extension, typeText);
  SharedText shared = typeTexts_.Intern(typeText);
  if (remember) lookedUp_.emplace(extension, std::make_pair(image, shared));
  entry.SetImageIndex(image);
  entry.SetTypeText(std::move(shared));
}

}  // namespace tarn
