/*
 * Turns the keys of one registry root into the quoted line format and parses that text back into a
 * tree. FormatRegistry writes the header, the root's values, then each key depth-first with its
 * full path, so a parent's line comes before its children's. ParseRegistry walks the lines in
 * order, keeps the key of the latest key line as the target for value lines, and rejects the whole
 * text on the first malformed line. AppendQuoted's escaping and LineReader::Quoted's unescaping
 * match, so names and texts come back byte for byte.
 */
#include "platform/RegistryFormat.h"
#include "platform/Utf8.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn {
namespace {

constexpr std::string_view kHeader = "tarnwick-registry 1\n";
constexpr std::string_view kEnd = "end\n";
constexpr char kHexDigits[] = "0123456789abcdef";


// Length of the well-formed UTF-8 sequence at text[i] that encodes a
// printable character, or 0 (C1 controls count as not printable).
size_t PrintableUtf8Length(std::string_view text, size_t i) {
  const size_t length = Utf8SequenceLength(text, i);
  // U+0080 to U+009F are encoded as C2 80 to C2 9F; treating them as controls makes them come out
  // as \xc2\x80 and so on instead of raw.
  const bool c1Control = length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
                         static_cast<unsigned char>(text[i + 1]) < 0xA0;
  return c1Control ? 0 : length;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (size_t n = c >= 0x80 ? PrintableUtf8Length(text, i) : 0) {
      out.append(text.substr(i, n));
      i += n;
      continue;
    } else {
      out += "\\x";
      out += kHexDigits[c >> 4];
      out += kHexDigits[c & 0xF];
    }
    ++i;
  }
  out += '"';
}

void AppendValue(std::string& out, const RegNamedValue& v) {
  out += "  ";
  switch (v.value.Type()) {
    case RegType::Dword:
      out += "dword ";
      AppendQuoted(out, v.name);
      out += ' ';
      out += std::to_string(*v.value.AsDword());
      break;
    case RegType::Sz:
      out += "sz ";
      AppendQuoted(out, v.name);
      out += ' ';
      AppendQuoted(out, *v.value.AsSz());
      break;
    case RegType::Binary:
      out += "binary ";
      AppendQuoted(out, v.name);
      out += ' ';
      // Binary data is bare lower-case hex with no quotes, two digits per byte; an empty value
      // leaves nothing after the name.
      for (uint8_t b : *v.value.AsBinary()) {
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xF];
      }
      break;
  }
  out += '\n';
}

// path points at the names from the first key below the root down to key, so each key line spells
// its full path; the push before and pop after each subkey keep it in step with the recursion.
void AppendKey(std::string& out, const RegKey& key, std::vector<const std::string*>& path) {
  out += "key";
  for (const std::string* name : path) {
    out += ' ';
    AppendQuoted(out, *name);
  }
  out += '\n';
  for (const RegNamedValue& v : key.Values()) AppendValue(out, v);
  for (const auto& sub : key.Subkeys()) {
    path.push_back(&sub->Name());
    AppendKey(out, *sub, path);
    path.pop_back();
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the tokens of one line (without its newline).
class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}

  void SkipBlanks() {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ == line_.size();
  }
  bool NextIsQuote() {
    SkipBlanks();
    return pos_ < line_.size() && line_[pos_] == '"';
  }

  std::string_view Word() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] >= 'a' && line_[pos_] <= 'z') ++pos_;
    return line_.substr(start, pos_ - start);
  }

  // Raw control bytes and 0x7F are refused, matching AppendQuoted, which never writes them
  // unescaped; a missing closing quote, a dangling backslash or an unknown escape also fails.
  bool Quoted(std::string& out) {
    if (!NextIsQuote()) return false;
    ++pos_;
    out.clear();
    while (pos_ < line_.size()) {
      auto c = static_cast<unsigned char>(line_[pos_++]);
      if (c == '"') return true;
      if (c < 0x20 || c == 0x7F) return false;
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (pos_ >= line_.size()) return false;
      char e = line_[pos_++];
      switch (e) {
        case '\\':
        case '"': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          if (pos_ + 2 > line_.size()) return false;
          int hi = HexValue(line_[pos_]), lo = HexValue(line_[pos_ + 1]);
          if (hi < 0 || lo < 0) return false;
          out += static_cast<char>(hi << 4 | lo);
          pos_ += 2;
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  bool Dword(uint32_t& out) {
    SkipBlanks();
    const char* first = line_.data() + pos_;
    const char* last = line_.data() + line_.size();
    // Only plain decimal digits are taken; a value above 4294967295, such as 4294967296, fails
    // with result_out_of_range.
    if (first == last || *first < '0' || *first > '9') return false;
    auto [end, ec] = std::from_chars(first, last, out);
    if (ec != std::errc()) return false;
    pos_ += static_cast<size_t>(end - first);
    return true;
  }

  // Stops at the first non-hex character and leaves AtEnd to reject trailing text; an odd count of
  // digits fails, and no digits at all gives an empty value.
  bool Hex(std::vector<uint8_t>& out) {
    SkipBlanks();
    out.clear();
    while (pos_ < line_.size() && HexValue(line_[pos_]) >= 0) {
      if (pos_ + 1 >= line_.size()) return false;
      int hi = HexValue(line_[pos_]), lo = HexValue(line_[pos_ + 1]);
      if (lo < 0) return false;
      out.push_back(static_cast<uint8_t>(hi << 4 | lo));
      pos_ += 2;
    }
    return true;
  }

 private:
  std::string_view line_;
  size_t pos_ = 0;
};

// Every name but the last must already be a key, so a key line must follow its parent's. At most
// maxDepth names pass, since the check runs before each push. The result is created, so a key line
// naming an existing key (in any ASCII case) rejects the file.
bool ParseKeyLine(LineReader& reader, RegKey& root, size_t maxDepth, RegKey*& current) {
  RegPath path;
  std::string name;
  while (reader.NextIsQuote()) {
    if (!reader.Quoted(name) || name.empty() || path.size() == maxDepth) return false;
    path.push_back(name);
  }
  if (path.empty() || !reader.AtEnd()) return false;
  std::string last = std::move(path.back());
  path.pop_back();
  RegKey* parent = FindRegKey(root, path);
  if (!parent) return false;
  bool created = false;
  current = &parent->SubkeyOrCreate(last, created);
  return created;
}

bool ParseValueLine(LineReader& reader, std::string_view type, RegKey& key) {
  std::string name;
  // A value name already in the key, in any ASCII case, fails, so a duplicate value line rejects
  // the file.
  if (!reader.Quoted(name) || key.FindValue(name)) return false;
  std::optional<RegValue> value;
  if (type == "dword") {
    uint32_t number;
    if (reader.Dword(number)) value = RegValue::MakeDword(number);
  } else if (type == "sz") {
    std::string text;
    if (reader.Quoted(text)) value = RegValue::MakeSz(std::move(text));
  } else if (type == "binary") {
    std::vector<uint8_t> bytes;
    if (reader.Hex(bytes)) value = RegValue::MakeBinary(std::move(bytes));
  }
  if (!value || !reader.AtEnd()) return false;
  key.SetValue(name, *value);
  return true;
}

}  // namespace

std::string FormatRegistry(const RegKey& root) {
  std::string out(kHeader);
  for (const RegNamedValue& v : root.Values()) AppendValue(out, v);
  std::vector<const std::string*> path;
  for (const auto& sub : root.Subkeys()) {
    path.push_back(&sub->Name());
    AppendKey(out, *sub, path);
    path.pop_back();
  }
  out += kEnd;
  return out;
}

std::unique_ptr<RegKey> ParseRegistry(std::string_view text, size_t maxDepth) {
  if (!text.starts_with(kHeader) || !text.ends_with(kEnd)) return nullptr;
  auto root = std::make_unique<RegKey>();
  RegKey* current = root.get();
  size_t pos = kHeader.size();
  for (;;) {
    size_t newline = text.find('\n', pos);
    if (newline == std::string_view::npos) return nullptr;
    std::string_view line = text.substr(pos, newline - pos);
    pos = newline + 1;
    LineReader reader(line);
    // Blank lines are skipped; a comment needs "#" in the first column, since an indented one
    // reaches Word and fails as a value line.
    if (reader.AtEnd()) continue;
    if (line.front() == '#') continue;
    std::string_view word = reader.Word();
    if (word == "end") {
      // Only the final line may close the file.
      return reader.AtEnd() && pos == text.size() ? std::move(root) : nullptr;
    }
    bool ok = word == "key" ? ParseKeyLine(reader, *root, maxDepth, current)
                            : ParseValueLine(reader, word, *current);
    if (!ok) return nullptr;
  }
}

}  // namespace tarn
