// The settings store: integers and texts of the application key's sections
// ("Settings", "Recent File List") in the per-user registry. Every call opens
// the key, does one read or write and closes it again; nothing is cached, so
// a value written on one thread is seen by the next read on any thread.
// Inside a Registry::Batch (platform/Registry.h) of the calling thread the
// writes go into the batch and reach the file, and other threads, at its
// end; that thread's reads see them at once.
#pragma once

#include <string>

namespace tarn {

inline constexpr const char* kRegistryKey = "Tarnwick";  // Software\<key>
inline constexpr const char* kAppName = "Tarnwick";      // Software\<key>\<app>
inline constexpr const char* kSettingsSection = "Settings";
inline constexpr const char* kRecentFileSection = "Recent File List";

// The stored integer, or def when the key or value is missing or is not an
// integer.
int GetProfileInt(const char* section, const char* entry, int def);
// The stored text, or def when the key or value is missing or is not a text.
std::string GetProfileString(const char* section, const char* entry, const char* def = "");
// Creates missing keys. Success flag.
bool WriteProfileInt(const char* section, const char* entry, int value);
// Creates missing keys. A null value deletes the value; a null entry deletes
// the whole section key. Success flag.
bool WriteProfileString(const char* section, const char* entry, const char* value);

}  // namespace tarn
