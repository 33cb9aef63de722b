// The registry: three roots of keys, each key holding typed values and
// subkeys in creation order. Each root is one text file in the store's folder;
// every write replaces that file atomically under a lock, and every read reads
// the file afresh, so threads and processes see each other's latest writes.
// A Registry::Batch gathers the writes of one thread to one root and replaces
// the file once for all of them.
#pragma once

#include <cstddef>
#include <atomic>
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

  // A transaction on one root for the thread that makes it: while it is
  // open, that thread's changes to the root go to a copy of the keys in
  // memory (the thread's reads of the root see them; other threads still see
  // the file as it was), and the outermost batch writes them all in one
  // replacement of the file. Holds no lock while open: the commit takes the
  // lock, reads the file afresh and applies the batch's changes again in
  // order, so changes others made meanwhile are kept, as with single writes.
  // A status returned inside the batch is judged on the batch's copy; a
  // change that fails when it is applied again (another writer made it
  // impossible) is left out. A crash before the commit leaves the file as it
  // was.
  //
  // Nested batches of the same thread and root join the outermost one: only
  // its end writes. The outermost batch commits when it goes out of scope
  // normally (an early return included) and discards every change when it
  // is left by an exception, so the file then stays exactly as it was.
  class Batch {
   public:
    Batch(Registry& registry, RegRoot root);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

    // The outermost batch writes its changes now (nothing when none changed
    // anything) and ends; later changes go straight to the file. Ok, or the
    // status of the failed write (TooLarge, IoError), when nothing was
    // written. An inner batch returns Ok and leaves the writing to the
    // outermost one.
    RegStatus Commit();
    // The outermost batch drops its changes and ends; an inner one drops
    // every change of the whole batch, which then writes nothing.
    void Discard();
    bool Outermost() const { return outermost_; }

    struct State;  // opaque, in Registry.cpp

   private:
    State* state_;
    bool outermost_;
    int uncaught_;
  };

  // How many times this store has replaced one of its files (a count for
  // tests and benchmarks).
  uint64_t FileReplacements() const { return replacements_.load(); }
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
  using Change = std::function<RegStatus(RegKey& rootKey, bool& changed)>;
  // Calls read with the root's keys: the open batch's copy on this thread,
  // else the file as it is now.
  void Read(RegRoot root, const std::function<void(const RegKey&)>& read) const;
  // Applies change to the current keys under the lock and writes them back
  // when change reports that it changed something. Inside a batch of this
  // thread the change goes to the batch's copy and is kept for its commit,
  // so change must own what it uses.
  RegStatus Modify(RegRoot root, Change change);
  // Under the lock: applies the changes in order to the file as it is and
  // writes it once when any changed something.
  RegStatus Apply(RegRoot root, const std::vector<Change>& changes);
  Batch::State* OpenBatch(RegRoot root) const;

  std::filesystem::path directory_;
  size_t maxFileBytes_;
  mutable std::mutex directoryMutex_;
  // Serialises this object's lock holders before they take the file lock.
  mutable std::timed_mutex rootMutex_[3];
  std::atomic<uint64_t> replacements_{0};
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
