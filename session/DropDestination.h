// Where remote items dragged out of the program were dropped, as the
// desktop's drop targets tell it: an XDS target writes back the address of
// the file it wants, Ark's D-Bus route names the folder. Every byte comes
// from another program, so a folder is taken only when it is a local,
// absolute path without "." or ".." in it, and only when it exists, is a
// folder and can be written; a drop never creates its destination.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tarn {

struct DropFolder {
  std::string folder;   // the local folder, ending in "/"; empty when refused
  std::string refusal;  // why it was refused (for the log and the status bar)

  bool Taken() const { return refusal.empty(); }
  static DropFolder Refused(std::string why) { return {std::string(), std::move(why)}; }
};

// More than this from a drop target is refused unread.
constexpr size_t kMaxDropAnswer = 64 * 1024;

// The folder of the file an XDS target wrote back into the drag's property:
// a "file:" address ("file:///", "file://localhost/", "file://" this
// machine's `hostName`, or "file:/"), percent-encoded, perhaps followed by
// NUL bytes. Another host, another scheme, a bad escape, a NUL, "?", "#",
// "." or ".." in the path, or an address that names no file is refused.
// The folder itself is not looked at (CheckDropFolder).
DropFolder FolderFromXdsUri(std::string_view written, std::string_view hostName);

// The folder Ark's extractSelectedFilesTo names: a local path as Dolphin
// shows it (not percent-encoded), "desktop:/..." inside `desktopFolder`,
// or a "file:" address of the folder itself. Anything else is refused.
DropFolder FolderFromArkPath(std::string_view path, std::string_view desktopFolder, std::string_view hostName);

// Empty when downloads can go into `folder`; else why not ("the folder
// does not exist", "it is not a folder", "the folder cannot be written").
std::string CheckDropFolder(const std::string& folder);

// The name offered to XDS targets for an entry: one component they accept
// (never empty, never "." or "..", no "/"), well-formed UTF-8 (a byte that
// is not becomes "_"), at most 255 bytes.
std::string XdsFileName(std::string_view remoteName);

// This machine's host name, as a "file:" address may carry it.
std::string ThisHostName();

}  // namespace tarn
