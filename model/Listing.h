// From a folder's listing text to its entries: lines are split at "\r\n",
// header lines skipped, each line parsed, the "." and ".." entries (and, with
// hide-dots, every name beginning with ".") dropped, the description file
// recognised, and symbolic links resolved against the folder's other entries.
#pragma once

#include <cstdint>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/FTPItem.h"
#include "model/ListingParser.h"
#include "model/ServerKind.h"

namespace tarn {

using EntryList = std::vector<std::unique_ptr<CFTPItem>>;

struct ListingOptions {
  bool hideDots = false;
  // Names of description files, in the order they are tried.
  std::vector<std::string> descriptionFileNames;
};

// One folder's entries as a listing builds them. A folder object keeps one
// and feeds it line by line (AddListingLine) or a whole text (AddListingText).
struct FolderEntries {
  EntryList entries;
  // The entry recognised as the folder's description file, or none.
  CFTPItem* descFileItem = nullptr;
};

// Builds the entry of one line and keeps it (true) unless a drop rule
// applies; a kept entry is checked against the description-file names.
bool AddListingLine(FolderEntries& folder, std::string_view line, ServerKind& kind,
                    std::string_view folderPath, CFTPDir* parent,
                    const ListingOptions& options, const ListingContext& context);

// A link whose target names a file of the same folder shows that file.
void ResolveLinks(EntryList& entries);

// Adds every line of a listing text, then resolves the links. kind starts as
// the connection's kind and carries the parser's changes from line to line.
// At most maxEntries entries are kept: returns false when the text held
// more (the entries then stop at the cap).
bool AddListingText(FolderEntries& folder, std::string_view text, ServerKind& kind,
                    std::string_view folderPath, CFTPDir* parent,
                    const ListingOptions& options, const ListingContext& context,
                    size_t maxEntries = SIZE_MAX);
// The same without resolving the links, for a listing fed piece by piece
// (each piece of whole lines; ResolveLinks once at the end). False when an
// entry beyond maxEntries would have been kept: the folder is full.
bool AddListingLines(FolderEntries& folder, std::string_view text, ServerKind& kind,
                     std::string_view folderPath, CFTPDir* parent,
                     const ListingOptions& options, const ListingContext& context,
                     size_t maxEntries = SIZE_MAX);

// Lines that carry no entry: empty ones, the "SYST=" header the listing file
// starts with, and "total" lines.
bool IsSkippedListingLine(std::string_view line);

}  // namespace tarn
