// The registry: three roots of keys, each key holding typed values and
// subkeys in creation order. Each root is one text file in the store's folder;
// every write replaces that file atomically under a lock, and every read reads
// the file afresh, so threads and processes see each other's latest writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarn {

class RegKey;

enum class RegRoot { CurrentUser, LocalMachine, ClassesRoot };

enum class RegType { Dword, Sz, Binary };

class RegValue {
 public:
  static RegValue MakeDword(uint32_t value);
  static RegValue MakeSz(std::string text);
  static RegValue MakeBinary(std::vector<uint8_t> bytes);

  RegType Type() const;
  // The data when the value has that type, else null.
  const uint32_t* AsDword() const;
  const std::string* AsSz() const;
  const std::vector<uint8_t>* AsBinary() const;

  bool operator==(const RegValue&) const = default;

 private:
  using Data = std::variant<uint32_t, std::string, std::vector<uint8_t>>;
  template <class T>
  RegValue(std::in_place_type_t<T> type, T data) : data_(type, std::move(data)) {}
  Data data_;
};

struct RegNamedValue {
  std::string name;
  RegValue value;
  bool operator==(const RegNamedValue&) const = default;
};

// A key path below a root, one key name per element. A key name may hold any
// bytes (a "\" included) but is never empty; the empty path is the root.
using RegPath = std::vector<std::string>;

// Splits "Software\Tarnwick\Profiles" at each "\"; empty pieces are dropped.
RegPath SplitRegPath(std::string_view text);

enum class RegStatus {
  Ok,
  NotFound,     // the key or value is missing
  HasSubkeys,   // DeleteKey on a key that still has subkeys
  BadArgument,  // an empty key name, a path deeper than kMaxDepth, or the root
  TooLarge,     // the root's file would exceed the size limit
  IoError,      // the file could not be read, locked or written
};

class Registry {
 public:
  // A larger registry file counts as damaged; a write that would make one
  // fails with TooLarge.
  static constexpr size_t kDefaultMaxFileBytes = size_t{16} << 20;
  static constexpr size_t kMaxDepth = 512;
  // Bound on the wait for another thread or process that holds the lock.
  static constexpr int kLockTimeoutMs = 10000;

  explicit Registry(std::filesystem::path directory, size_t maxFileBytes = kDefaultMaxFileBytes);
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // The program-wide store, in DefaultDirectory().
  static Registry& Instance();
  // $XDG_CONFIG_HOME/tarnwick when that is an absolute path, otherwise
  // ~/.config/tarnwick.
  static std::filesystem::path DefaultDirectory();

  std::filesystem::path Directory() const;
  // Moves the store to another folder; later calls use it.
  void SetDirectory(std::filesystem::path directory);
  std::filesystem::path FilePath(RegRoot root) const;

  // Creates the key and its missing parents; Ok when it already exists.
  RegStatus CreateKey(RegRoot root, const RegPath& path);
  bool KeyExists(RegRoot root, const RegPath& path) const;
  std::optional<RegValue> QueryValue(RegRoot root, const RegPath& path,
                                     std::string_view name) const;
  // Creates missing keys. A value of the same name (in any ASCII case) keeps
  // its spelling and position and takes the new type and data.
  RegStatus SetValue(RegRoot root, const RegPath& path, std::string_view name,
                     const RegValue& value);
  RegStatus DeleteValue(RegRoot root, const RegPath& path, std::string_view name);
  // Deletes a key that has no subkeys.
  RegStatus DeleteKey(RegRoot root, const RegPath& path);
  // Deletes a key with all its subkeys.
  RegStatus DeleteKeyTree(RegRoot root, const RegPath& path);
  // In creation order; empty when the key is missing.
  std::vector<RegNamedValue> EnumValues(RegRoot root, const RegPath& path) const;
  std::vector<std::string> EnumSubkeys(RegRoot root, const RegPath& path) const;

 private:
  // The root's keys as the file holds them now; empty when the file is
  // missing, unreadable or damaged (a damaged file is moved aside).
  std::unique_ptr<RegKey> Load(RegRoot root) const;
  // Applies change to the current keys under the lock and writes them back
  // when change reports that it changed something.
  RegStatus Modify(RegRoot root,
                   const std::function<RegStatus(RegKey& rootKey, bool& changed)>& change);

  std::filesystem::path directory_;
  size_t maxFileBytes_;
  mutable std::mutex directoryMutex_;
  // Serialises this object's lock holders before they take the file lock.
  mutable std::timed_mutex rootMutex_[3];
};

// A key that holds a list as the names of empty text values (AsciiFiles,
// DescriptionFiles): the names in creation order, without the unnamed value
// and names longer than maxLength.
std::vector<std::string> ValueNames(const Registry& registry, RegRoot root, const RegPath& path,
                                    size_t maxLength);
// Replaces every value of the key by one empty text value per name, in list
// order (empty names are skipped). False when a registry write failed.
bool StoreValueNames(Registry& registry, RegRoot root, const RegPath& path,
                     const std::vector<std::string>& names);

}  // namespace tarn
