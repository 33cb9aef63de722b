/*
 * Parses the plain-text index a folder may keep into (name, description) pairs. ParseDescriptions
 * splits the text into lines, skips comment lines and hands each to ParseDescLine, which takes the
 * first word as the name and drops a leading size and date from the rest, with IsDateText and the
 * blank and digit helpers deciding what counts as each.
 */
#include "folders/DescriptionFiles.h"

#include <algorithm>

#include "platform/DateParser.h"

namespace tarn {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

std::string_view Trim(std::string_view text) {
  text = TrimLeft(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsDateText(std::string_view text) {
  std::string candidate;
  const size_t dash = text.find('-');
  const size_t slash = text.find('/');
  if ((dash != std::string_view::npos && dash > 0) || (slash != std::string_view::npos && slash > 0)) {
    candidate = std::string(text);
  } else {
    // Without a separator only six or more digits qualify: the first two, next two and last two
    // are joined, so "123456" becomes "12/34/56" and "12345678" becomes "12/34/78", and
    // ParseDateText decides.
    if (text.size() < 6 || !AllDigits(text)) return false;
    candidate = std::string(text.substr(0, 2)) + "/" + std::string(text.substr(2, 2)) + "/" +
                std::string(text.substr(text.size() - 2));
  }
  return ParseDateText(candidate).IsValid();
}

bool ParseDescLine(std::string_view line, std::string& name, std::string& description) {
  line = TrimLeft(line);
  const size_t gap = line.find_first_of(" \t");
  // A name with no blank or tab after it yields no pair.
  if (gap == std::string_view::npos || gap == 0) return false;
  std::string_view named = line.substr(0, gap);
  if (!named.empty() && named.back() == '/') named.remove_suffix(1);
  if (!named.empty() && named.back() == ':') named.remove_suffix(1);
  const std::string_view rest = TrimLeft(line.substr(gap));

  // Words up to and including their blank; the text after the last blank
  // is never a word. A date, then a number, may lead the description.
  size_t cut = 0;
  bool dateSeen = false;
  bool numberSeen = false;
  // Each word is taken with its trailing blank, and the cut moves past the first date word and
  // past the first all-digit word wherever they stand. For "512 Archive of tools" the word "512 "
  // sets cut to 4, and the last word "tools" is never tested.
  for (size_t start = 0;;) {
    const size_t end = rest.find_first_of(" \t", start);
    if (end == std::string_view::npos) break;
    const std::string_view word = Trim(rest.substr(start, end + 1 - start));
    if (!dateSeen && IsDateText(word)) {
      dateSeen = true;
      cut = end + 1;
    } else if (!numberSeen && AllDigits(word)) {
      numberSeen = true;
      cut = end + 1;
    }
    start = end + 1;
  }
  std::string_view text = Trim(rest.substr(std::min(cut, rest.size())));
  // A remainder that is itself only a date or a number is no description, and text after a tab is
  // dropped.
  if (IsDateText(text) || AllDigits(text)) text = {};
  if (const size_t tab = text.find('\t'); tab != std::string_view::npos) text = text.substr(0, tab);
  name = std::string(named);
  description = std::string(text);
  return true;
}

std::vector<std::pair<std::string, std::string>> ParseDescriptions(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    const std::string_view line = text.substr(0, feed);
    // Searching from the line feed lets TrimLeft drop it together with any blank lines and
    // indentation, so the next line starts at its first non-blank character.
    text = feed == std::string_view::npos ? std::string_view() : TrimLeft(text.substr(feed));
    if (line.size() >= 2 && line[0] == '*' && line[1] == '*') continue;
    std::string name, description;
    if (ParseDescLine(line, name, description)) pairs.emplace_back(std::move(name), std::move(description));
  }
  return pairs;
}

}  // namespace tarn
