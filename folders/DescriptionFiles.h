// Description files: the plain-text index many archives keep in a folder
// ("00index", "index.txt"), one file a line with a short description. The
// session fetches a listed folder's index (bounded by "AutoLoadMax") and
// parses it; the descriptions reach the entries on the UI thread with
// WM_DESCLOADED.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn {

// Splits one index line into a file name and its description: the name up
// to the first blank or tab (a trailing "/", then ":", removed), then the
// description after a size and a date when they lead it. False when the
// line names nothing.
bool ParseDescLine(std::string_view line, std::string& name, std::string& description);

// True when the text reads as a date: one holding "-" or "/" past its start,
// or six or more digits read as "yy/mm/dd".
bool IsDateText(std::string_view text);

// Every (name, description) pair of an index file's text, in file order:
// lines start after each line feed with leading white space dropped, and
// lines beginning "**" are comments.
std::vector<std::pair<std::string, std::string>> ParseDescriptions(std::string_view text);

// What a description load hands to the UI thread with WM_DESCLOADED.
struct LoadedDescriptions {
  uint64_t entriesGeneration = 0;  // the entries the index was read for
  std::vector<std::pair<std::string, std::string>> pairs;
};

}  // namespace tarn
