// A listing parsed while its bytes arrive. The data connection hands it
// every piece it writes to the listing file; complete lines go to the parser
// at once and the partial last line waits for the next piece, so the entries
// are the same as those of the whole text however the bytes were cut.
#pragma once

#include <cstdint>

#include <string>
#include <string_view>

#include "model/Listing.h"
#include "model/ListingParser.h"
#include "model/ServerKind.h"

namespace tarn {

class ListingStream {
 public:
  // kind is the server's LIST layout; the context must outlive the stream.
  // At most maxEntries entries are kept (see AddListingText).
  ListingStream(ServerKind kind, std::string folderPath, CFTPDir* parent, ListingOptions options,
                const ListingContext& context, size_t maxEntries = SIZE_MAX);
  ListingStream(ServerKind, std::string, CFTPDir*, ListingOptions, ListingContext&&, size_t = SIZE_MAX) = delete;

  // A listing begins, of MLSD lines or in the LIST layout: whatever an
  // earlier attempt delivered is dropped.
  void Begin(bool mlsd);
  // The next bytes of the listing, cut anywhere.
  void Feed(std::string_view bytes);
  // The data has ended: the last line even without its line end, then the
  // links. Returns false when the entry cap cut the listing.
  bool Finish();

  // The listing's kind as the parser left it.
  ServerKind Kind() const { return kind_; }
  // The most entries the stream keeps.
  size_t MaxEntries() const { return maxEntries_; }
  FolderEntries& Entries() { return entries_; }

 private:
  // Whole lines, the last one ended by "\r\n" or by the end of the data.
  void Parse(std::string_view lines);

  const ServerKind listKind_;
  const std::string folderPath_;
  CFTPDir* const parent_;
  const ListingOptions options_;
  const ListingContext& context_;
  const size_t maxEntries_;

  ServerKind kind_;
  FolderEntries entries_;
  // The start of a line whose end has not come yet; never holds "\r\n".
  std::string partial_;
  // The cap was reached: the rest of the data is not parsed.
  bool full_ = false;
};

}  // namespace tarn
