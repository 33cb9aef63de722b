#include "model/ListingParser.h"

#include <limits>

#include "model/ListingText.h"

namespace tarn {

ListingContext ListingContext::ForNow(const DateLocale& locale) {
  return ListingContext(locale, OleDate::Now(), CurrentLocalYear());
}

class ListingLineParser {
 public:
  ListingLineParser(CFTPItem& item, std::string_view folderPath, const ListingContext& context)
      : item_(item), folderPath_(folderPath), context_(context) {}

  void Parse(ServerKind& kind, std::string_view line) {
    if (kind == ServerKind::WindowsNT) {
      const OleDate date = context_.dates.Parse(Left(line, 17));
      if (date.IsValid()) {
        WindowsNT(line, date);
        return;
      }
      kind = ServerKind::Unix;
    }
    switch (kind) {
      case ServerKind::VmsMultiNet:
      case ServerKind::VaxVms: Vms(kind, line); break;
      case ServerKind::NameSizeList: NameSizeList(kind, line); break;
      default: UnixFamily(kind, line); break;
    }
  }

 private:
  void SetName(std::string_view name) {
    item_.name_ = name;
    item_.fullPath_.reserve(folderPath_.size() + name.size());
    item_.fullPath_ = folderPath_;
    item_.fullPath_ += name;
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
    item_.owner_ = Left(w, k);
    item_.permissions_ = Trim(Mid(w, k));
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
    if (!w.empty()) item_.description_ = w;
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
    item_.permissions_ = Left(w, 10);
    w = TrimLeft(Mid(w, 10));
    const bool macOs = kind == ServerKind::MacOs;
    if (!macOs) {
      w = TrimLeft(Mid(w, Find(w, ' ')));  // the link count
      const long n = Find(w, ' ');
      item_.owner_ = Left(w, n);
      w = TrimLeft(Mid(w, n));
    }
    if (!macOs && kind != ServerKind::UnixAfs && kind != ServerKind::UnknownL8 &&
        HasGroupColumn(kind, w)) {
      long n = Find(w, ' ');
      if (kind == ServerKind::UnixSvr4 && n > 9) n = 9;
      item_.group_ = Left(w, n);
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
    item_.date_ = context_.dates.Parse(Left(w, 12));
    w = TrimLeft(Mid(w, 12));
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
        item_.linkTarget_ = TrimLeft(Mid(name, after));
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
    if (kind == ServerKind::UnixSvr4 && n > 9) n = 9;
    const std::string_view probe = Trim(Left(Mid(w, n + 1), 12));
    const std::string_view first = Trim(Left(probe, Find(probe, ' ')));
    return IsAllDigits(first) || !context_.dates.Parse(probe).IsValid();
  }

  CFTPItem& item_;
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
