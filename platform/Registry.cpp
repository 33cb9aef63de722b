/*
 * Stores a tree of keys and typed values for each root in a text file within a per-user
 * configuration directory. A read loads and parses the whole file, while a write goes through
 * Modify to Apply. Apply takes the root's in-process mutex and its lock file, re-reads the file,
 * runs each change closure on the tree and replaces the file atomically. A Batch on a thread makes
 * Read and Modify work on one in-memory copy and records the changes, which the outermost Batch
 * replays through Apply. A file that cannot be parsed or is too large is moved aside and read as
 * empty.
 */
#include "platform/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "platform/Event.h"
#include "platform/RegistryFile.h"
#include "platform/RegistryFormat.h"
#include "platform/RegistryTree.h"

namespace tarn {
namespace {

namespace fs = std::filesystem;

// The fallback name covers a root value outside the three listed.
const char* RootFileName(RegRoot root) {
  switch (root) {
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER.reg";
    case RegRoot::LocalMachine: return "HKEY_LOCAL_MACHINE.reg";
    case RegRoot::ClassesRoot: return "HKEY_CLASSES_ROOT.reg";
  }
  return "HKEY_UNKNOWN.reg";
}

// Indexes rootMutex_ by the enum's underlying value.
size_t RootIndex(RegRoot root) { return static_cast<size_t>(root); }

// An empty path is valid and names the root key itself; an empty component or more than kMaxDepth
// components makes the path invalid.
bool IsValidPath(const RegPath& path) {
  if (path.size() > Registry::kMaxDepth) return false;
  for (const std::string& name : path) {
    if (name.empty()) return false;
  }
  return true;
}

// For example, "HKEY_CURRENT_USER.reg" gets the lock "HKEY_CURRENT_USER.reg.lock".
fs::path LockPathFor(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

// The in-process mutex of a root, then the lock file beside its file; both
// waits share one bound.
class RootLock {
 public:
  RootLock(std::timed_mutex& mutex, const fs::path& file) : inProcess_(mutex, std::defer_lock) {
    uint64_t start = TickCount();
    // If the mutex times out, the file lock is never tried and Held stays false. Otherwise the
    // file lock gets only what remains of the same budget.
    if (!inProcess_.try_lock_for(std::chrono::milliseconds(Registry::kLockTimeoutMs))) return;
    file_ = FileLock::Acquire(LockPathFor(file), RemainingMs(start, Registry::kLockTimeoutMs));
  }
  bool Held() const { return file_.has_value(); }

 private:
  std::unique_lock<std::timed_mutex> inProcess_;
  // Declared after inProcess_, so it is destroyed first: the lock file is released before the
  // mutex.
  std::optional<FileLock> file_;
};

// Reads the file while its lock is held. A damaged file is moved aside and
// reads as empty; null when the file cannot be read or moved aside.
std::unique_ptr<RegKey> LoadUnderLock(const fs::path& file, size_t maxBytes) {
  CappedRead read = ReadFileCapped(file, maxBytes);
  switch (read.status) {
    // A missing file is an empty tree rather than an error, since no key has been written yet.
    case CappedRead::Status::Missing: return std::make_unique<RegKey>();
    case CappedRead::Status::Error: return nullptr;
    case CappedRead::Status::Ok:
      if (auto tree = ParseRegistry(read.text, Registry::kMaxDepth)) return tree;
      break;
    case CappedRead::Status::TooLarge: break;
  }
  // Only parse failures and oversized files reach this point; failing to move the file aside gives
  // null so nothing overwrites it.
  if (!MoveFileAside(file)) return nullptr;
  return std::make_unique<RegKey>();
}

fs::path HomeDirectory() {
  // A non-empty HOME wins. Otherwise the password database is read, with a 16384-byte buffer when
  // sysconf gives no size. Finding neither gives an empty path.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

// An open batch: the root's keys as this thread's changes left them, and the
// changes in order, for the commit.
struct Registry::Batch::State {
  Registry* registry = nullptr;
  RegRoot root = RegRoot::CurrentUser;
  // The working copy that Read and Modify use while the batch is open.
  std::unique_ptr<RegKey> keys;
  std::vector<Registry::Change> changes;
  // Counts the Batch objects sharing this state; only the outermost one commits or frees it.
  int depth = 0;
  bool discarded = false;
};

namespace {

// The batches open on this thread, innermost last.
thread_local std::vector<Registry::Batch::State*> tOpenBatches;

}  // namespace

// Each thread holds at most one state per registry and root, because only an outermost Batch
// creates one.
Registry::Batch::State* Registry::OpenBatch(RegRoot root) const {
  for (auto* state : tOpenBatches)
    if (state->registry == this && state->root == root) return state;
  return nullptr;
}

// The exception count is recorded so the destructor can tell unwinding from a normal exit.
Registry::Batch::Batch(Registry& registry, RegRoot root) : uncaught_(std::uncaught_exceptions()) {
  state_ = registry.OpenBatch(root);
  outermost_ = state_ == nullptr;
  if (outermost_) {
    state_ = new State;
    state_->registry = &registry;
    state_->root = root;
    // The snapshot is taken without the lock; Commit's Apply re-reads the file under the lock
    // anyway.
    state_->keys = registry.Load(root);
    tOpenBatches.push_back(state_);
  }
  ++state_->depth;
}

Registry::Batch::~Batch() {
  if (!state_) return;  // committed or discarded
  if (!outermost_) {
    // Left by an exception: the whole batch is dropped, so the file never
    // holds half of what the inner scope meant to write.
    if (std::uncaught_exceptions() > uncaught_) state_->discarded = true;
    --state_->depth;
    return;
  }
  if (std::uncaught_exceptions() > uncaught_)
    Discard();
  else
    Commit();
}

// An inner Commit writes nothing and reports Ok. The outermost one unregisters the state and owns
// it, and Apply replays the recorded changes against a fresh read. The destructor then finds
// state_ null and does nothing.
RegStatus Registry::Batch::Commit() {
  if (!state_) return RegStatus::Ok;
  if (!outermost_) return RegStatus::Ok;
  State* state = state_;
  state_ = nullptr;
  tOpenBatches.erase(std::find(tOpenBatches.begin(), tOpenBatches.end(), state));
  std::unique_ptr<State> owned(state);
  // A discarded batch or one without changes reports Ok and leaves the file untouched.
  if (state->discarded || state->changes.empty()) return RegStatus::Ok;
  return state->registry->Apply(state->root, state->changes);
}

// An inner Discard only marks the shared state, so the outermost scope drops the whole batch too.
void Registry::Batch::Discard() {
  if (!state_) return;
  state_->discarded = true;
  if (!outermost_) return;
  State* state = state_;
  state_ = nullptr;
  tOpenBatches.erase(std::find(tOpenBatches.begin(), tOpenBatches.end(), state));
  delete state;
}

RegValue RegValue::MakeDword(uint32_t value) {
  return RegValue(std::in_place_type<uint32_t>, value);
}
RegValue RegValue::MakeSz(std::string text) {
  return RegValue(std::in_place_type<std::string>, std::move(text));
}
RegValue RegValue::MakeBinary(std::vector<uint8_t> bytes) {
  return RegValue(std::in_place_type<std::vector<uint8_t>>, std::move(bytes));
}

RegType RegValue::Type() const {
  // Relies on the variant's alternatives being uint32_t, std::string and the byte vector, in that
  // order.
  switch (data_.index()) {
    case 0: return RegType::Dword;
    case 1: return RegType::Sz;
    default: return RegType::Binary;
  }
}

const uint32_t* RegValue::AsDword() const { return std::get_if<uint32_t>(&data_); }
const std::string* RegValue::AsSz() const { return std::get_if<std::string>(&data_); }
const std::vector<uint8_t>* RegValue::AsBinary() const {
  return std::get_if<std::vector<uint8_t>>(&data_);
}

// Empty pieces are dropped, so "Software\\\\Tarn\\" gives {"Software", "Tarn"} and "" gives an
// empty path.
RegPath SplitRegPath(std::string_view text) {
  RegPath path;
  while (!text.empty()) {
    size_t cut = text.find('\\');
    std::string_view piece = text.substr(0, cut);
    if (!piece.empty()) path.emplace_back(piece);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return path;
}

Registry::Registry(fs::path directory, size_t maxFileBytes)
    : directory_(std::move(directory)), maxFileBytes_(maxFileBytes) {}

// Built on first use with DefaultDirectory; tests can construct their own Registry with another
// directory.
Registry& Registry::Instance() {
  static Registry instance(DefaultDirectory());
  return instance;
}

fs::path Registry::DefaultDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored in favour of the home directory. An empty result makes
  // Load return empty trees and Apply fail with IoError.
  if (config && fs::path(config).is_absolute()) return fs::path(config) / "tarnwick";
  fs::path home = HomeDirectory();
  if (home.empty()) return {};
  return home / ".config" / "tarnwick";
}

fs::path Registry::Directory() const {
  std::lock_guard lock(directoryMutex_);
  return directory_;
}

void Registry::SetDirectory(fs::path directory) {
  std::lock_guard lock(directoryMutex_);
  directory_ = std::move(directory);
}

fs::path Registry::FilePath(RegRoot root) const { return Directory() / RootFileName(root); }

// Unlike LoadUnderLock, an unreadable file reads here as empty instead of failing, since a read
// has nothing to protect.
std::unique_ptr<RegKey> Registry::Load(RegRoot root) const {
  fs::path dir = Directory();
  if (dir.empty()) return std::make_unique<RegKey>();
  fs::path file = dir / RootFileName(root);
  CappedRead read = ReadFileCapped(file, maxFileBytes_);
  if (read.status == CappedRead::Status::Missing || read.status == CappedRead::Status::Error) {
    return std::make_unique<RegKey>();
  }
  if (read.status == CappedRead::Status::Ok) {
    if (auto tree = ParseRegistry(read.text, kMaxDepth)) return tree;
  }
  // Damaged. A writer may have replaced the file since; look again under the
  // lock before moving it aside.
  RootLock lock(rootMutex_[RootIndex(root)], file);
  if (!lock.Held()) return std::make_unique<RegKey>();
  auto tree = LoadUnderLock(file, maxFileBytes_);
  return tree ? std::move(tree) : std::make_unique<RegKey>();
}

// Inside a batch on this thread, reads see that batch's not-yet-written changes.
void Registry::Read(RegRoot root, const std::function<void(const RegKey&)>& read) const {
  if (const Batch::State* batch = OpenBatch(root)) {
    read(*batch->keys);
    return;
  }
  read(*Load(root));
}

RegStatus Registry::Modify(RegRoot root, Change change) {
  if (Batch::State* batch = OpenBatch(root)) {
    bool changed = false;
    RegStatus status = change(*batch->keys, changed);
    // In a batch the change runs on the working copy at once, and its status reaches the caller
    // immediately. It is recorded only when it succeeded and changed something.
    if (status == RegStatus::Ok && changed) batch->changes.push_back(std::move(change));
    return status;
  }
  return Apply(root, {std::move(change)});
}

RegStatus Registry::Apply(RegRoot root, const std::vector<Change>& changes) {
  fs::path dir = Directory();
  if (dir.empty() || !EnsurePrivateDirectory(dir)) return RegStatus::IoError;
  fs::path file = dir / RootFileName(root);
  RootLock lock(rootMutex_[RootIndex(root)], file);
  if (!lock.Held()) return RegStatus::IoError;
  // Re-read under the lock, so changes made by others since are kept.
  auto tree = LoadUnderLock(file, maxFileBytes_);
  if (!tree) return RegStatus::IoError;
  bool anyChanged = false;
  RegStatus status = RegStatus::Ok;
  for (const Change& change : changes) {
    bool changed = false;
    status = change(*tree, changed);
    // One change alone reports its own status; in a batch a change that no
    // longer applies is left out and the others still go in.
    if (status != RegStatus::Ok && changes.size() == 1) return status;
    anyChanged = anyChanged || (status == RegStatus::Ok && changed);
  }
  // A lone change that applied without changing anything reports its status without rewriting the
  // file. For example, CreateKey on an existing key returns Ok.
  if (!anyChanged) return changes.size() == 1 ? status : RegStatus::Ok;
  std::string text = FormatRegistry(*tree);
  // An oversized result is refused before anything is written, so the file keeps its previous
  // contents.
  if (text.size() > maxFileBytes_) return RegStatus::TooLarge;
  if (!ReplaceFileAtomically(file, text)) return RegStatus::IoError;
  // Counts the successful rewrites of any root's file.
  ++replacements_;
  return RegStatus::Ok;
}

RegStatus Registry::CreateKey(RegRoot root, const RegPath& path) {
  if (!IsValidPath(path)) return RegStatus::BadArgument;
  // Always succeeds; changed is set only when some key along the path had to be created.
  return Modify(root, [path](RegKey& rootKey, bool& changed) {
    CreateRegKey(rootKey, path, changed);
    return RegStatus::Ok;
  });
}

bool Registry::KeyExists(RegRoot root, const RegPath& path) const {
  if (!IsValidPath(path)) return false;
  bool exists = false;
  Read(root, [&](const RegKey& keys) { exists = FindRegKey(keys, path) != nullptr; });
  return exists;
}

std::optional<RegValue> Registry::QueryValue(RegRoot root, const RegPath& path,
                                             std::string_view name) const {
  if (!IsValidPath(path)) return std::nullopt;
  std::optional<RegValue> result;
  Read(root, [&](const RegKey& keys) {
    const RegKey* key = FindRegKey(keys, path);
    if (const RegNamedValue* found = key ? key->FindValue(name) : nullptr) result = found->value;
  });
  return result;
}

RegStatus Registry::SetValue(RegRoot root, const RegPath& path, std::string_view name,
                             const RegValue& value) {
  if (!IsValidPath(path)) return RegStatus::BadArgument;
  // The name is copied into a std::string because the closure may run later, at a batch commit,
  // after the caller's string_view has gone.
  return Modify(root, [path, name = std::string(name), value](RegKey& rootKey, bool& changed) {
    bool createdKey = false;
    RegKey& key = CreateRegKey(rootKey, path, createdKey);
    // Creating the key counts as a change even when the value was already equal.
    changed = key.SetValue(name, value) || createdKey;
    return RegStatus::Ok;
  });
}

RegStatus Registry::DeleteValue(RegRoot root, const RegPath& path, std::string_view name) {
  if (!IsValidPath(path)) return RegStatus::BadArgument;
  return Modify(root, [path, name = std::string(name)](RegKey& rootKey, bool& changed) {
    RegKey* key = FindRegKey(rootKey, path);
    changed = key && key->RemoveValue(name);
    return changed ? RegStatus::Ok : RegStatus::NotFound;
  });
}

RegStatus Registry::DeleteKey(RegRoot root, const RegPath& path) {
  // The root key itself cannot be deleted, so an empty path is refused.
  if (path.empty() || !IsValidPath(path)) return RegStatus::BadArgument;
  return Modify(root, [path](RegKey& rootKey, bool& changed) {
    RegPath parentPath(path.begin(), path.end() - 1);
    RegKey* parent = FindRegKey(rootKey, parentPath);
    RegKey* key = parent ? parent->FindSubkey(path.back()) : nullptr;
    if (!key) return RegStatus::NotFound;
    // Only a key without subkeys is deleted; DeleteKeyTree removes a whole subtree.
    if (!key->Subkeys().empty()) return RegStatus::HasSubkeys;
    changed = parent->RemoveSubkey(path.back());
    return RegStatus::Ok;
  });
}

RegStatus Registry::DeleteKeyTree(RegRoot root, const RegPath& path) {
  if (path.empty() || !IsValidPath(path)) return RegStatus::BadArgument;
  return Modify(root, [path](RegKey& rootKey, bool& changed) {
    RegPath parentPath(path.begin(), path.end() - 1);
    RegKey* parent = FindRegKey(rootKey, parentPath);
    changed = parent && parent->RemoveSubkey(path.back());
    return changed ? RegStatus::Ok : RegStatus::NotFound;
  });
}

std::vector<RegNamedValue> Registry::EnumValues(RegRoot root, const RegPath& path) const {
  if (!IsValidPath(path)) return {};
  std::vector<RegNamedValue> values;
  Read(root, [&](const RegKey& keys) {
    if (const RegKey* key = FindRegKey(keys, path)) values = key->Values();
  });
  return values;
}

std::vector<std::string> Registry::EnumSubkeys(RegRoot root, const RegPath& path) const {
  if (!IsValidPath(path)) return {};
  std::vector<std::string> names;
  Read(root, [&](const RegKey& keys) {
    if (const RegKey* key = FindRegKey(keys, path))
      for (const auto& sub : key->Subkeys()) names.push_back(sub->Name());
  });
  return names;
}

std::vector<std::string> ValueNames(const Registry& registry, RegRoot root, const RegPath& path,
                                    size_t maxLength) {
  std::vector<std::string> names;
  // The registry file is bounded in size, so the enumeration is too.
  for (const RegNamedValue& value : registry.EnumValues(root, path))
    if (!value.name.empty() && value.name.size() <= maxLength) names.push_back(value.name);
  return names;
}

bool StoreValueNames(Registry& registry, RegRoot root, const RegPath& path,
                     const std::vector<std::string>& names) {
  // One replacement of the file for the whole list.
  Registry::Batch batch(registry, root);
  bool ok = registry.CreateKey(root, path) == RegStatus::Ok;
  // Inside the batch, EnumValues reads the working copy, so the values removed are the ones that
  // the CreateKey above left in place.
  for (const RegNamedValue& value : registry.EnumValues(root, path)) {
    const RegStatus status = registry.DeleteValue(root, path, value.name);
    if (status != RegStatus::Ok && status != RegStatus::NotFound) ok = false;
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;  // the key's unnamed value is not an entry
    // Each name is stored as a value holding an empty string; only its name carries the entry.
    if (registry.SetValue(root, path, name, RegValue::MakeSz("")) != RegStatus::Ok) ok = false;
  }
  return batch.Commit() == RegStatus::Ok && ok;
}

}  // namespace tarn
