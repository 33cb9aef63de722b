#include "model/Listing.h"

#include <unordered_map>

namespace tarn {
namespace {

bool EqualUpperCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool IsDropped(const CFTPItem& item, ServerKind kind, bool hideDots) {
  const std::string& name = item.Name();
  if (name.empty() || name == "." || name == "..") return true;
  if (hideDots && name[0] == '.') return true;
  // The VMS root lists itself as 000000.DIR.
  return (kind == ServerKind::VmsMultiNet || kind == ServerKind::VaxVms) && name == "000000";
}

}  // namespace

bool IsSkippedListingLine(std::string_view line) {
  return line.empty() || line.starts_with("SYST=") || line.starts_with("total");
}

bool AddListingLine(FolderEntries& folder, std::string_view line, ServerKind& kind,
                    std::string_view folderPath, CFTPDir* parent,
                    const ListingOptions& options, const ListingContext& context) {
  auto item = ParseListingLine(kind, folderPath, line, parent, context);
  if (IsDropped(*item, kind, options.hideDots)) return false;
  for (const std::string& descName : options.descriptionFileNames) {
    if (EqualUpperCase(item->Name(), descName)) {
      folder.descFileItem = item.get();
      break;
    }
  }
  folder.entries.push_back(std::move(item));
  return true;
}

void ResolveLinks(EntryList& entries) {
  // The first entry of each name, so resolving stays linear in the listing.
  std::unordered_map<std::string_view, CFTPItem*> byName;
  byName.reserve(entries.size());
  for (const auto& entry : entries) byName.emplace(entry->Name(), entry.get());
  for (const auto& entry : entries) {
    if (!entry->IsLink()) continue;
    const auto found = byName.find(entry->LinkTarget());
    if (found != byName.end() && !found->second->IsFolder())
      entry->CopyFromLinkTarget(*found->second);
  }
}

void AddListingText(FolderEntries& folder, std::string_view text, ServerKind& kind,
                    std::string_view folderPath, CFTPDir* parent,
                    const ListingOptions& options, const ListingContext& context) {
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    if (!IsSkippedListingLine(line))
      AddListingLine(folder, line, kind, folderPath, parent, options, context);
  }
  ResolveLinks(folder.entries);
}

}  // namespace tarn
