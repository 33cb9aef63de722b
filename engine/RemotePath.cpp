/*
 * Converts slash paths to VMS device-and-bracket form, extracts the folder from a PWD reply's
 * quoted text and resolves a typed path against the current folder. FolderFromPwdReply stores the
 * VMS device it finds.
 */
#include "engine/RemotePath.h"

#include <algorithm>

#include "model/ServerKind.h"

namespace tarn {
namespace {

// The text before `pos`, or nothing when the mark was not found.
std::string CutBefore(const std::string& text, size_t pos) {
  return pos == std::string::npos ? std::string() : text.substr(0, pos);
}

}  // namespace

std::string VmsPathOf(const std::string& path, const std::string& defaultDevice) {
  size_t colon = path.find(':');
  std::string device = colon == std::string::npos ? std::string() : path.substr(0, colon + 1);
  std::string rest = colon == std::string::npos ? path : path.substr(colon + 1);
  // With no slash after the device part, the path is taken to be in server form already and is
  // returned unchanged.
  if (rest.find('/') == std::string::npos) return path;
  if (device.empty()) device = defaultDevice;
  if (rest == "/") return device + "[000000]";

  size_t first = rest.find('/');
  // For "/USERS/ME/f.txt" with device "DEV:", the first slash becomes '[', the last becomes ']'
  // and the inner ones become dots, giving "DEV:[USERS.ME]f.txt".
  rest[first] = '[';
  size_t last = rest.rfind('/');
  if (last == std::string::npos) {
    // "/NAME": a file of the root folder.
    return device + "[000000]" + rest.substr(first + 1);
  }
  rest[last] = ']';
  std::replace(rest.begin(), rest.end(), '/', '.');
  return device + rest;
}

std::string FolderFromPwdReply(const std::string& text, int serverKind, std::string& device) {
  std::string result;
  if (serverKind == static_cast<int>(ServerKind::VmsMultiNet) || serverKind == static_cast<int>(ServerKind::VaxVms)) {
    std::string t = text;
    if (!t.empty() && t[0] == '"') t.erase(0, 1);
    size_t colon = t.find(':');
    device = colon == std::string::npos ? std::string() : t.substr(0, colon + 1);
    t = colon == std::string::npos ? t : t.substr(colon + 1);
    // "\"DEV:[USERS.ME]\" is current" yields device "DEV:", then "/USERS.ME" cut before ']', then
    // "/USERS/ME", and finally "DEV:/USERS/ME/".
    if (!t.empty()) t[0] = '/';
    t = CutBefore(t, t.find(']'));
    std::replace(t.begin(), t.end(), '.', '/');
    result = device + t;
  } else {
    // Drops the opening quote and cuts at the last quote: "\"/pub\"" gives "/pub", and with no
    // closing quote the result is just "/".
    std::string t = text.empty() ? text : text.substr(1);
    result = CutBefore(t, t.rfind('"'));
  }
  if (serverKind == static_cast<int>(ServerKind::WindowsNT)) std::replace(result.begin(), result.end(), '\\', '/');
  if (result.empty() || result.back() != '/') result += '/';
  return result;
}

std::string ResolveTypedPath(const std::string& typed, const std::string& current, const std::string& device) {
  // A tilde anywhere wins: "x/~me/y" gives "~me/y".
  if (size_t tilde = typed.find('~'); tilde != std::string::npos) return typed.substr(tilde);
  if (typed.find(':') != std::string::npos) return typed;
  if (!typed.empty() && typed[0] == '/') return device + typed;
  return current + (!current.empty() && current.back() == '/' ? "" : "/") + typed;
}

}  // namespace tarn
