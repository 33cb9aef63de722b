/*
 * Reads a FEAT reply into ServerFeatures: the UTF8 feature, and whether MLSD can be used, judged
 * from the facts the MLST line lists. Each feature line is split at its first blank into a name
 * and the rest. FindFact walks the rest's semicolon-separated facts, and MlstOptions builds the
 * OPTS MLST argument from those of the wanted facts the server names.
 */
#include "engine/ServerFeatures.h"

#include "model/ListingText.h"

#include <string>
#include <string_view>

namespace tarn {
namespace {

enum class Fact { Missing, Offered, Enabled };

// How "type*;size*;modify;" names the fact: not at all, offered, or sent by
// default (its "*").
Fact FindFact(std::string_view facts, std::string_view fact) {
  while (!facts.empty()) {
    const size_t end = facts.find(';');
    std::string_view one = facts.substr(0, end);
    // A trailing "*" marks a fact sent by default. It is removed before the comparison, which
    // ignores case, so "Size*" matches "size" as Enabled.
    const bool enabled = !one.empty() && one.back() == '*';
    if (enabled) one.remove_suffix(1);
    if (EqualsIgnoringCase(one, fact)) return enabled ? Fact::Enabled : Fact::Offered;
    if (end == std::string_view::npos) break;
    facts.remove_prefix(end + 1);
  }
  return Fact::Missing;
}

bool ListsFact(std::string_view facts, std::string_view fact) { return FindFact(facts, fact) != Fact::Missing; }

// The facts the listing reads, as OPTS MLST asks for them.
constexpr std::string_view kWantedFacts[] = {"type",       "size",           "modify",   "UNIX.mode",
                                             "perm",       "UNIX.owner",     "UNIX.ownername", "UNIX.uid",
                                             "UNIX.group", "UNIX.groupname", "UNIX.gid"};

std::string MlstOptions(std::string_view facts) {
  std::string request;
  bool needed = false;
  for (std::string_view wanted : kWantedFacts) {
    const Fact fact = FindFact(facts, wanted);
    if (fact == Fact::Missing) continue;
    // Only a fact that is offered but not sent by default makes the argument needed. For
    // "type*;size*;modify;" the result is "type;size;modify;", and for "type*;size*;" it is empty.
    needed = needed || fact == Fact::Offered;
    request.append(wanted).push_back(';');
  }
  return needed ? request : std::string();
}

}  // namespace

ServerFeatures ParseFeatReply(const Reply& reply) {
  ServerFeatures features;
  // With fewer than three lines there is no feature line between the first and the last, and the
  // loop skips both of those.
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
    if (EqualsIgnoringCase(name, "MLST") && ListsFact(rest, "type") &&
        (ListsFact(rest, "size") || ListsFact(rest, "modify"))) {
      features.mlsd = true;
      features.mlstOptions = MlstOptions(rest);
    }
  }
  return features;
}

}  // namespace tarn
