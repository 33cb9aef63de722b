/*
 * Scans ssh_config files line by line for the IdentityFile and IdentitiesOnly settings that apply
 * to one host alias. Each line is split into words. Host lines decide whether the lines after them
 * apply by glob-matching the alias, and Match lines apply only as "Match all". IdentityFile paths
 * that apply are expanded and appended without duplicates. IdentitiesOnly takes the first applying
 * value across all files, through a flag that ReadConfigIdentities shares with each ReadFile.
 */
#include "sftp/SshConfigIdentities.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tarn {

namespace {

// A config file is the user's text, not the server's, but a runaway file
// still never costs more than this.
constexpr size_t kMaxLines = 100000;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Splits a line into words; double quotes group a word with blanks. A
// keyword may be followed by '=' instead of a blank.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The quote itself is dropped; inWord is set so that "" still yields an empty word.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t' || (c == '=' && words.empty()))) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (!quoted && c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool HostBlockApplies(const std::vector<std::string>& words, const std::string& alias) {
  bool matched = false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& pattern = words[i];
    // A matching negated pattern rejects the block whatever else matches; negated patterns alone
    // never make it apply.
    if (!pattern.empty() && pattern[0] == '!') {
      if (MatchesHostPattern(pattern.substr(1), alias)) return false;
    } else if (MatchesHostPattern(pattern, alias)) {
      matched = true;
    }
  }
  return matched;
}

std::string Expand(const std::string& path, const SshConfigTokens& tokens) {
  std::string out;
  size_t i = 0;
  // Only a leading "~" or "~/" becomes home, and "~user" stays literal; i = 1 keeps the '/' that
  // follows.
  if (path == "~" || path.rfind("~/", 0) == 0) {
    out = tokens.home;
    i = 1;
  }
  for (; i < path.size(); ++i) {
    // A lone '%' at the end is copied as it is.
    if (path[i] != '%' || i + 1 == path.size()) {
      out += path[i];
      continue;
    }
    switch (path[++i]) {
      case '%': out += '%'; break;
      case 'd': out += tokens.sshDir; break;
      case 'h': out += tokens.hostName; break;
      case 'r': out += tokens.remoteUser; break;
      case 'u': out += tokens.localUser; break;
      case 'p': out += std::to_string(tokens.port); break;
      // An unknown token is kept verbatim: "%x" stays "%x".
      default: out += '%', out += path[i]; break;
    }
  }
  return out;
}

void ReadFile(const std::string& name, const std::string& alias, const SshConfigTokens& tokens,
              SshConfigIdentities& found, bool& onlySet) {
  std::ifstream file(name);
  std::string line;
  bool applies = true;  // lines before the first Host or Match apply to every host
  // A file that cannot be opened gives no lines, so it adds nothing.
  for (size_t count = 0; count < kMaxLines && std::getline(file, line); ++count) {
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string keyword = Lower(words[0]);
    if (keyword == "host") {
      applies = HostBlockApplies(words, alias);
    } else if (keyword == "match") {
      applies = words.size() == 2 && Lower(words[1]) == "all";
    } else if (!applies || words.size() < 2) {
      continue;
    } else if (keyword == "identityfile") {
      const std::string path = Expand(words[1], tokens);
      if (std::find(found.files.begin(), found.files.end(), path) == found.files.end())
        found.files.push_back(path);
    } else if (keyword == "identitiesonly" && !onlySet) {
      // Any value but a case-insensitive "yes" sets false.
      found.identitiesOnly = Lower(words[1]) == "yes";
      onlySet = true;
    }
  }
}

}  // namespace

bool MatchesHostPattern(const std::string& pattern, const std::string& host) {
  // Iterative glob match with one backtrack point for the last '*'.
  size_t p = 0, h = 0, star = std::string::npos, resume = 0;
  while (h < host.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || std::tolower(static_cast<unsigned char>(pattern[p])) ==
                                                       std::tolower(static_cast<unsigned char>(host[h])))) {
      ++p, ++h;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = h;
    } else if (star != std::string::npos) {
      p = star + 1;
      h = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing '*'s were skipped just above, so "a*" matches "a".
  return p == pattern.size();
}

SshConfigIdentities ReadConfigIdentities(const std::vector<std::string>& configFiles, const std::string& alias,
                                         const SshConfigTokens& tokens) {
  SshConfigIdentities found;
  bool onlySet = false;
  for (const std::string& name : configFiles) ReadFile(name, alias, tokens, found, onlySet);
  return found;
}

}  // namespace tarn
