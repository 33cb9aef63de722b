/*
 * Splits arriving listing bytes at "\r\n" so the parser only ever sees whole lines. Feed parses
 * each complete line of a piece at once and carries the unfinished tail in partial_; Finish parses
 * that tail and then resolves links. Begin resets the entries, the tail and the cap flag and picks
 * the kind, so it runs before each attempt. Once the parser reports the cap, full_ stops all
 * further parsing.
 */
#include "model/ListingStream.h"

#include <utility>

namespace tarn {

ListingStream::ListingStream(ServerKind kind, std::string folderPath, CFTPDir* parent, ListingOptions options,
                             const ListingContext& context, size_t maxEntries)
    : listKind_(kind),
      folderPath_(std::move(folderPath)),
      parent_(parent),
      options_(std::move(options)),
      context_(context),
      maxEntries_(maxEntries),
      kind_(kind) {}

void ListingStream::Begin(bool mlsd) {
  kind_ = mlsd ? ServerKind::Mlsd : listKind_;
  entries_ = FolderEntries{};
  partial_.clear();
  full_ = false;
}

void ListingStream::Parse(std::string_view lines) {
  if (!AddListingLines(entries_, lines, kind_, folderPath_, parent_, options_, context_, maxEntries_)) {
    full_ = true;
    partial_.clear();
  }
}

void ListingStream::Feed(std::string_view bytes) {
  if (full_ || bytes.empty()) return;
  if (!partial_.empty()) {
    // The carried line ends in this piece, or its "\r" was the last byte
    // carried and the "\n" comes first here.
    size_t through;
    // A piece may split "\r\n": a carried "ab\r" followed by "\ncd" parses "ab\r\n" and carries
    // "cd".
    if (partial_.back() == '\r' && bytes.front() == '\n') {
      through = 1;
    } else {
      const size_t end = bytes.find("\r\n");
      if (end == std::string_view::npos) {
        partial_.append(bytes);
        return;
      }
      through = end + 2;
    }
    partial_.append(bytes.substr(0, through));
    bytes.remove_prefix(through);
    const std::string line = std::exchange(partial_, std::string());
    Parse(line);
    if (full_) return;
  }
  const size_t last = bytes.rfind("\r\n");
  if (last == std::string_view::npos) {
    partial_.assign(bytes);
    return;
  }
  // Everything through the last "\r\n" is parsed in one call; what follows it is carried.
  Parse(bytes.substr(0, last + 2));
  if (!full_) partial_.assign(bytes.substr(last + 2));
}

bool ListingStream::Finish() {
  if (!full_ && !partial_.empty()) Parse(std::exchange(partial_, std::string()));
  // Links are resolved even when the cap cut the listing.
  ResolveLinks(entries_.entries);
  return !full_;
}

}  // namespace tarn
