/*
 * Builds a folder's entries from listing text. The text is split at "\r\n", header lines are
 * skipped, and each line becomes an entry through ParseListingLine; entries are then dropped by
 * name, and the description file is noted. ResolveLinks runs over the finished list, because a
 * link's target may be listed after it. kind is passed by reference through every call, so a
 * parser rewrite on one line applies to the following lines.
 */
#include "model/Listing.h"

#include "model/ListingText.h"

#include <unordered_map>

namespace tarn {
namespace {

bool IsDropped(const CFTPItem& item, ServerKind kind, bool hideDots) {
  const std::string& name = item.Name();
  // An empty name is how the parser reports a line that holds no entry.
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
  // The loop stops at the first matching name for this entry, but a later entry that matches any
  // name replaces an earlier one.
  for (const std::string& descName : options.descriptionFileNames) {
    if (EqualsIgnoringCase(item->Name(), descName)) {
      folder.descFileItem = item.get();
      break;
    }
  }
  folder.entries.push_back(std::move(item));
  return true;
}

void ResolveLinks(EntryList& entries) {
  // Each link's target name, mapped to the first entry of that name: linear
  // in the listing, and sized by the links, not by the whole folder.
  std::unordered_map<std::string_view, CFTPItem*> targets;
  for (const auto& entry : entries)
    if (entry->IsLink()) targets.emplace(entry->LinkTarget(), nullptr);
  if (targets.empty()) return;
  for (const auto& entry : entries) {
    const auto wanted = targets.find(entry->Name());
    // Only the first entry with a given name becomes the target; later duplicates are ignored.
    if (wanted != targets.end() && !wanted->second) wanted->second = entry.get();
  }
  for (const auto& entry : entries) {
    if (!entry->IsLink()) continue;
    // The find always succeeds, because the first pass inserted every link's target.
    const CFTPItem* target = targets.find(entry->LinkTarget())->second;
    // Links to folders, or to names not in this folder, keep the file or folder guess the parser
    // made.
    if (target && !target->IsFolder()) entry->CopyFromLinkTarget(*target);
  }
}

bool AddListingLines(FolderEntries& folder, std::string_view text, ServerKind& kind,
                     std::string_view folderPath, CFTPDir* parent,
                     const ListingOptions& options, const ListingContext& context, size_t maxEntries) {
  while (!text.empty()) {
    const size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    // A last line without "\r\n" is still taken; the remaining text then becomes empty.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
    if (IsSkippedListingLine(line)) continue;
    // Once the cap is reached, each line is parsed into a scratch list with a copy of kind, so
    // neither the folder nor kind changes. Skipped or dropped lines do not cut the folder. For
    // example, with maxEntries 2 and two entries kept, a following ".." line is passed over and a
    // later "a.txt" returns false.
    if (folder.entries.size() >= maxEntries) {
      // Full: the folder is cut only if this line would have been kept.
      FolderEntries scratch;
      ServerKind scratchKind = kind;
      if (AddListingLine(scratch, line, scratchKind, folderPath, parent, options, context)) return false;
      continue;
    }
    // Dropped lines are not counted against the cap.
    AddListingLine(folder, line, kind, folderPath, parent, options, context);
  }
  return true;
}

bool AddListingText(FolderEntries& folder, std::string_view text, ServerKind& kind,
                    std::string_view folderPath, CFTPDir* parent,
                    const ListingOptions& options, const ListingContext& context, size_t maxEntries) {
  const bool whole = AddListingLines(folder, text, kind, folderPath, parent, options, context, maxEntries);
  // Links are resolved even when the listing was cut at the cap.
  ResolveLinks(folder.entries);
  return whole;
}

}  // namespace tarn
