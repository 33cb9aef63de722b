#include "engine/ServerFeatures.h"

#include "model/ListingText.h"

#include <string_view>

namespace tarn {
namespace {

// Whether "type*;size*;modify*;" names the fact (with or without its "*").
bool ListsFact(std::string_view facts, std::string_view fact) {
  while (!facts.empty()) {
    const size_t end = facts.find(';');
    std::string_view one = facts.substr(0, end);
    if (!one.empty() && one.back() == '*') one.remove_suffix(1);
    if (EqualsIgnoringCase(one, fact)) return true;
    if (end == std::string_view::npos) break;
    facts.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

ServerFeatures ParseFeatReply(const Reply& reply) {
  ServerFeatures features;
  if (!reply.Is("211") || reply.lines.size() < 3) return features;
  for (size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    std::string_view line = reply.lines[i];
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.empty() || line.front() != ' ') continue;
    line.remove_prefix(1);
    const size_t blank = line.find(' ');
    const std::string_view name = line.substr(0, blank);
    const std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (EqualsIgnoringCase(name, "UTF8")) features.utf8 = true;
    if (EqualsIgnoringCase(name, "MLST") && ListsFact(rest, "type") && (ListsFact(rest, "size") || ListsFact(rest, "modify")))
      features.mlsd = true;
  }
  return features;
}

}  // namespace tarn
