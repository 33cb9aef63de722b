#include "model/ListingParser.h"

#include <cctype>
#include <ctime>
#include <limits>

#include "model/ListingText.h"
#include "platform/Utf8.h"

namespace tarn {

ListingContext ListingContext::ForNow(const DateLocale& locale) {
  return ListingContext(locale, OleDate::Now(), CurrentLocalYear());
}

class ListingLineParser {
 public:
  ListingLineParser(CFTPItem& item, std::string_view folderPath, const ListingContext& context)
      : item_(item), folderPath_(folderPath), context_(context) {}

  void Parse(ServerKind& kind, std::string_view line) {
    ParseLine(kind, line);
    item_.attributes_ = context_.texts.Intern(std::move(attributes_));
  }

 private:
  void ParseLine(ServerKind& kind, std::string_view line) {
    // Fixed-width columns count characters in UTF-8 text, so a character
    // of several bytes (an owner's name, a month) is never cut in half. In
    // an ASCII line characters are bytes, and MLSD lines have no columns.
    utf8_ = kind != ServerKind::Mlsd && !IsAscii(line) && IsUtf8(line);
    if (kind == ServerKind::WindowsNT) {
      const OleDate date = context_.dates.Parse(Left(line, 17));
      if (date.IsValid()) {
        WindowsNT(line, date);
        return;
      }
      kind = ServerKind::Unix;
    }
    switch (kind) {
      case ServerKind::Mlsd: MlsdLine(line); break;
      case ServerKind::VmsMultiNet:
      case ServerKind::VaxVms: Vms(kind, line); break;
      case ServerKind::NameSizeList: NameSizeList(kind, line); break;
      default: UnixFamily(kind, line); break;
    }
  }

  void SetName(std::string_view name) {
    item_.name_ = name;
    item_.pathHead_ = Shared(folderPath_);
    item_.ownPath_ = false;
  }

  // "fact=value;fact=value; name": facts up to the single blank that
  // starts the name, which is kept exactly as sent.
  void MlsdLine(std::string_view w) {
    std::string_view type, mode, perm, linkTo;
    // Owner and group, each by name ("UNIX.ownername") or as the server
    // chose to send it ("UNIX.owner", "UNIX.uid": a name or a number).
    std::string_view owners[3], groups[3];
    size_t at = 0;
    while (at < w.size() && w[at] != ' ') {
      size_t end = w.find(';', at);
      if (end == std::string_view::npos) return;  // no name: not an entry
      const std::string_view fact = w.substr(at, end - at);
      at = end + 1;
      const size_t equals = fact.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view name = fact.substr(0, equals), value = fact.substr(equals + 1);
      if (EqualsIgnoringCase(name, "type")) type = value;
      else if (EqualsIgnoringCase(name, "size") || EqualsIgnoringCase(name, "sizd")) item_.size_ = ParseSize(value);
      else if (EqualsIgnoringCase(name, "modify")) item_.date_ = MlsdTime(value);
      else if (EqualsIgnoringCase(name, "UNIX.mode")) mode = value;
      else if (EqualsIgnoringCase(name, "perm")) perm = value;
      else if (EqualsIgnoringCase(name, "x.linkto")) linkTo = value;
      else if (EqualsIgnoringCase(name, "UNIX.ownername")) owners[0] = value;
      else if (EqualsIgnoringCase(name, "UNIX.owner")) owners[1] = value;
      else if (EqualsIgnoringCase(name, "UNIX.uid")) owners[2] = value;
      else if (EqualsIgnoringCase(name, "UNIX.groupname")) groups[0] = value;
      else if (EqualsIgnoringCase(name, "UNIX.group")) groups[1] = value;
      else if (EqualsIgnoringCase(name, "UNIX.gid")) groups[2] = value;
    }
    if (at >= w.size()) return;
    // The folder itself and its parent are no entries of it.
    if (EqualsIgnoringCase(type, "cdir") || EqualsIgnoringCase(type, "pdir")) return;
    char typeChar = '-';
    if (EqualsIgnoringCase(type, "dir")) {
      item_.MakeFolder();
      typeChar = 'd';
    } else if (StartsWithIgnoringCase(type, "OS.unix=slink") || EqualsIgnoringCase(type, "OS.unix=symlink")) {
      // A link: a folder until its target is known, as a listed link is.
      item_.MakeFolder();
      item_.isLink_ = true;
      const size_t colon = type.find(':');
      if (colon != std::string_view::npos) item_.MakeExtras().linkTarget = SharedText(type.substr(colon + 1));
      typeChar = 'l';
    } else {
      item_.MakeFile();
    }
    attributes_.permissions = Shared(!mode.empty() ? ModeText(typeChar, mode) : std::string(perm));
    attributes_.owner = Shared(NameOrNumber(owners));
    attributes_.group = Shared(NameOrNumber(groups));
    SetName(w.substr(at + 1));
    // A listing that knows what a link leads to says so ("x.linkto=dir" or
    // "=file", our SFTP listings); otherwise a name with a dot is taken for
    // a file, as a listed link is.
    if (item_.isLink_ && (EqualsIgnoringCase(linkTo, "file") ||
                          (!EqualsIgnoringCase(linkTo, "dir") && Find(item_.name_, '.') >= 0)))
      item_.MakeFile();
  }

  // "YYYYMMDDHHMMSS[.sss]" in UTC, shown in local time; invalid when it
  // does not read so.
  static OleDate MlsdTime(std::string_view value) {
    if (value.size() < 14) return OleDate::Invalid();
    int parts[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    size_t at = 0;
    for (int i = 0; i < 6; ++i) {
      int n = 0;
      for (int k = 0; k < widths[i]; ++k, ++at) {
        const char c = value[at];
        if (c < '0' || c > '9') return OleDate::Invalid();
        n = n * 10 + (c - '0');
      }
      parts[i] = n;
    }
    struct tm utc = {};
    utc.tm_year = parts[0] - 1900;
    utc.tm_mon = parts[1] - 1;
    utc.tm_mday = parts[2];
    utc.tm_hour = parts[3];
    utc.tm_min = parts[4];
    utc.tm_sec = parts[5];
    if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 || parts[4] > 59 ||
        parts[5] > 60)
      return OleDate::Invalid();
    const time_t seconds = timegm(&utc);
    struct tm local = {};
    if (!localtime_r(&seconds, &local)) return OleDate::Invalid();
    return OleDate::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                              local.tm_sec);
  }

  // Of the facts that name an owner (or a group), in order of preference:
  // the first that is a name, else the first given (a number).
  static std::string_view NameOrNumber(const std::string_view (&facts)[3]) {
    for (std::string_view fact : facts)
      if (!fact.empty() && !IsAllDigits(fact)) return fact;
    for (std::string_view fact : facts)
      if (!fact.empty()) return fact;
    return {};
  }

  // An octal "UNIX.mode" as the permissions column shows a listed one:
  // "0755", "755" and Python's "0o755" -> "drwxr-xr-x"; other text stays
  // as sent.
  static std::string ModeText(char typeChar, std::string_view mode) {
    std::string_view digits = mode;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'o' || digits[1] == 'O')) digits.remove_prefix(2);
    unsigned bits = 0;
    for (char c : digits) {
      if (c < '0' || c > '7' || bits > 07777) return std::string(mode);
      bits = bits * 8 + static_cast<unsigned>(c - '0');
    }
    std::string text(10, '-');
    text[0] = typeChar;
    const char letters[] = "rwx";
    for (int i = 0; i < 9; ++i)
      if (bits & (0400u >> i)) text[1 + i] = letters[i % 3];
    return text;
  }

  void WindowsNT(std::string_view w, const OleDate& date) {
    item_.date_ = date;
    w = TrimLeft(Mid(w, 17));
    if (Left(w, 5) == "<DIR>") {
      item_.MakeFolder();
      w = TrimLeft(Mid(w, 5));
    } else {
      item_.MakeFile();
      const long n = Find(w, ' ');
      if (n > 0) {
        item_.size_ = ParseSize(Left(w, n));
        w = TrimLeft(Mid(w, n));
      }
    }
    SetName(w);
  }

  void Vms(ServerKind kind, std::string_view w) {
    const char separator = kind == ServerKind::VaxVms ? '\t' : ' ';
    const long i = Find(w, ';');
    if (i < 0) return;
    std::string_view namePart = Left(w, i);
    w = Mid(w, i);
    const long j = Find(namePart, ".DIR");
    if (j >= 0) {
      item_.MakeFolder();
      namePart = Left(namePart, j);
    } else {
      item_.MakeFile();
    }
    SetName(namePart);
    w = TrimLeft(Mid(w, Find(w, separator)));  // drops the version number
    if (Left(w, 1) == "%") {  // an error message, not an entry
      item_.name_.clear();
      return;
    }
    long k = Find(w, separator);
    if (k < 0) return;
    const std::string_view blocks = Left(w, k);
    w = TrimLeft(Mid(w, k));
    if (!item_.IsFolder()) {
      // VMS blocks count 450 bytes of a listed file here, not 512.
      const uint64_t count = ParseSize(blocks);
      constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
      item_.size_ = count > kMax / 450 ? kMax : count * 450;
    }
    if (kind == ServerKind::VmsMultiNet) {
      k = Find(w, ' ');
      const std::string_view day = Left(w, k + 1);
      w = Mid(w, k + 1);
      const long k2 = Find(w, ' ');
      const std::string_view time = Left(w, k2);
      w = Mid(w, k2 + 1);
      std::string dateText;
      dateText.reserve(day.size() + time.size());
      dateText.append(day).append(time);
      item_.date_ = context_.dates.Parse(dateText);
    } else {
      k = Find(w, ' ');
      if (k < 0) return;
      item_.date_ = context_.dates.Parse(Left(w, k));
      w = Mid(w, k);
    }
    w = TrimLeft(w);
    k = Find(w, ' ');
    if (k < 0) return;
    attributes_.owner = Shared(Left(w, k));
    attributes_.permissions = Shared(Trim(Mid(w, k)));
  }

  void NameSizeList(ServerKind& kind, std::string_view w) {
    kind = ServerKind::NameSizeList;
    const long i = Find(w, ' ');
    if (i < 0) return;
    std::string_view name = Left(w, i);
    w = TrimLeft(Mid(w, i));
    if (Right(name, 1) == "/") {
      item_.MakeFolder();
      name.remove_suffix(1);
    } else {
      item_.MakeFile();
    }
    SetName(name);
    // The size is read also when no description follows it.
    const long j = Find(w, ' ');
    const std::string_view t = j < 0 ? TrimRight(w) : Left(w, j);
    if (IsAllDigits(t)) item_.size_ = ParseSize(t);
    if (j < 0) return;
    w = TrimLeft(Mid(w, j));
    if (!w.empty()) item_.SetDescription(w);
  }

  void UnixFamily(ServerKind& kind, std::string_view w) {
    if (w.empty()) return;
    switch (w[0]) {
      case 'd': item_.MakeFolder(); break;
      case 'l': item_.MakeFolder(); item_.isLink_ = true; break;
      case '-': case 'b': case 'c': case 's': item_.MakeFile(); break;
      case 'p': return;  // named pipes are not listed
      default: NameSizeList(kind, w); return;
    }
    const long rights = CharColumns(w, 10, utf8_);
    attributes_.permissions = Shared(Left(w, rights));
    w = TrimLeft(Mid(w, rights));
    const bool macOs = kind == ServerKind::MacOs;
    if (!macOs) {
      w = TrimLeft(Mid(w, Find(w, ' ')));  // the link count
      const long n = Find(w, ' ');
      attributes_.owner = Shared(Left(w, n));
      w = TrimLeft(Mid(w, n));
    }
    if (!macOs && kind != ServerKind::UnixAfs && kind != ServerKind::UnknownL8 &&
        HasGroupColumn(kind, w)) {
      long n = Find(w, ' ');
      if (kind == ServerKind::UnixSvr4 && n > CharColumns(w, 9, utf8_)) n = CharColumns(w, 9, utf8_);
      attributes_.group = Shared(Left(w, n));
      w = TrimLeft(Mid(w, n));
    }
    if (macOs) {
      if (Left(w, 6) == "folder") {
        w = Mid(w, 6);
      } else {  // the two fork sizes
        w = TrimLeft(Mid(w, Find(w, ' ')));
        w = Mid(w, Find(w, ' '));
      }
      w = TrimLeft(w);
    }
    long n = Find(w, ' ');
    item_.size_ = ParseSize(Left(w, n));
    w = TrimLeft(Mid(w, n));
    const long dateWidth = CharColumns(w, 12, utf8_);
    item_.date_ = context_.dates.Parse(Left(w, dateWidth));
    w = TrimLeft(Mid(w, dateWidth));
    std::string_view name = w;
    // Only a link's line holds a target; a file or folder may have " -> "
    // in its very name.
    if (item_.isLink_) {
      long arrow = Find(name, " -> ");
      long after = arrow + 4;
      if (arrow < 0) {
        arrow = Find(name, "->");
        after = arrow + 2;
      }
      if (arrow >= 0) {
        item_.MakeExtras().linkTarget = SharedText(TrimLeft(Mid(name, after)));
        name = TrimRight(Left(name, arrow));
      }
    }
    SetName(name);
    // A link with a dot in its name is taken for a file until resolved.
    if (item_.isLink_ && Find(name, '.') >= 0) item_.MakeFile();
  }

  // The column after the owner is a group unless what follows it reads as
  // a date while its first word is not a number.
  bool HasGroupColumn(ServerKind kind, std::string_view w) const {
    long n = Find(w, ' ');
    if (kind == ServerKind::UnixSvr4 && n > CharColumns(w, 9, utf8_)) n = CharColumns(w, 9, utf8_);
    const std::string_view rest = Mid(w, n + 1);
    const std::string_view probe = Trim(Left(rest, CharColumns(rest, 12, utf8_)));
    const std::string_view first = Trim(Left(probe, Find(probe, ' ')));
    return IsAllDigits(first) || !context_.dates.Parse(probe).IsValid();
  }

  SharedText Shared(std::string_view text) const { return context_.texts.Intern(text); }

  CFTPItem& item_;
  EntryAttributes attributes_;
  bool utf8_ = false;
  std::string_view folderPath_;
  const ListingContext& context_;
};

CFTPItem::CFTPItem(ServerKind& kind, std::string_view folderPath, std::string_view line,
                   CFTPDir* parent, const ListingContext& context)
    : parent_(parent), date_(context.now) {
  ListingLineParser(*this, folderPath, context).Parse(kind, line);
}

std::unique_ptr<CFTPItem> ParseListingLine(ServerKind& kind, std::string_view folderPath,
                                           std::string_view line, CFTPDir* parent,
                                           const ListingContext& context) {
  return std::make_unique<CFTPItem>(kind, folderPath, line, parent, context);
}

}  // namespace tarn
