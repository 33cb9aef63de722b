// The copy hook: a class factory and the shell extension object behind the
// C interface of tarnext.h. It links against nothing of the program; the
// program loads it and plays the shell's part.
#include "shellext/tarnext.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Counts live factories and extensions together; DllCanUnloadNow and TarnextLiveObjects read it.
std::atomic<long> liveObjects{0};

// Only the variable's presence is tested, so any value, even an empty one, turns tracing on.
void Trace(const char* text) {
  if (std::getenv("TARNEXT_DEBUG")) std::fputs(text, stderr);
}

// A null pointer never matches; otherwise the GUIDs are compared byte for byte.
bool SameGuid(const TarnGuid* a, const TarnGuid& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

// Writes all of `data`; false on any error.
bool WriteAll(int fd, const char* data, size_t size) {
  // EINTR retries the write. A zero-byte write counts as failure, so the loop cannot spin.
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The marker file: created anew for writing, never through a link, and
// held with an exclusive lock while it is written, as a file opened without
// sharing would be. -1 when that cannot be had.
int CreateMarkerFile(const std::string& path) {
  // O_TRUNC empties an existing marker, and O_NOFOLLOW makes open fail when the last component is
  // a symbolic link. The 0600 mode applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // LOCK_NB makes a file already locked elsewhere fail at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// table must stay the first member, because callers reach the functions through the object's first
// pointer.
struct ShellExtension {
  static const TarnCopyHookTable kTable;

  const TarnCopyHookTable* table = &kTable;
  // Starts at 1 for the creator's reference, which CreateInstance drops once QueryInterface has
  // added the caller's.
  std::atomic<uint32_t> references{1};
  int reserved = 0;

  ShellExtension() {
    Trace("tarnhook: CShellExtension::CShellExtension()\n");
    ++liveObjects;
  }
  ~ShellExtension() {
    Trace("tarnhook: CShellExtension::~CShellExtension()\n");
    --liveObjects;
  }

  static ShellExtension* Of(void* self) { return static_cast<ShellExtension*>(self); }

  static TarnResult QueryInterface(void* self, const TarnGuid* iid, void** out) {
    Trace("tarnhook: CShellExtension::QueryInterface()\n");
    if (!out) return TARN_E_POINTER;
    // Both interfaces get the same pointer, since the copy-hook table begins with the IUnknown
    // functions.
    if (SameGuid(iid, TARN_IID_IUnknown) || SameGuid(iid, TARN_IID_ICopyHookA)) {
      *out = self;
      Of(self)->references.fetch_add(1);
      return TARN_S_OK;
    }
    *out = nullptr;
    return TARN_E_NOINTERFACE;
  }

  static uint32_t AddRef(void* self) {
    Trace("tarnhook: CShellExtension::AddRef()\n");
    return Of(self)->references.fetch_add(1) + 1;
  }

  static uint32_t Release(void* self) {
    Trace("tarnhook: CShellExtension::Release()\n");
    // fetch_sub returns the old count, so left is the count after this release. At zero the object
    // deletes itself and must not be touched again.
    const uint32_t left = Of(self)->references.fetch_sub(1) - 1;
    if (left == 0) delete Of(self);
    return left;
  }

  static uint32_t CopyCallback(void* /*self*/, void* /*window*/, uint32_t operation, uint32_t /*flags*/,
                               const char* source, uint32_t /*sourceAttributes*/, const char* destination,
                               uint32_t /*destinationAttributes*/) {
    Trace("tarnhook: CShellExtension::CopyCallback()\n");
    // Moves, renames, deletes and copies without a destination are let through.
    if (operation != TARN_FO_COPY || !destination) return TARN_IDYES;
    // The texts are the hook's traces as they have always read; the
    // separator looked for is "/".
    Trace("tarnhook: CShellExtension::CopyCallback() Looking for backslash\n");
    const char* slash = std::strrchr(destination, '/');
    // Without any "/" the whole destination is the last component. "/tmp/x/tarndrop" matches
    // below; "/tmp/tarndrop2" does not.
    const char* lastComponent = slash ? slash + 1 : destination;
    Trace("tarnhook: CShellExtension::CopyCallback() Comparing filename\n");
    if (std::strcmp(lastComponent, "tarndrop") != 0) {
      Trace("tarnhook: CShellExtension::CopyCallback() Returning IDOK\n");
      return TARN_IDYES;
    }
    // With a null source no marker is written, but the copy is still cancelled.
    if (source) {
      // For the source "/home/u/pics" the marker is "/home/u/pics/tarndrop.dir", holding for
      // example "/tmp/x/tarndrop" and CR LF.
      const std::string markerFile = std::string(source) + "/tarndrop.dir";
      Trace("tarnhook: CShellExtension::CopyCallback() Creating output file: ");
      Trace(markerFile.c_str());
      Trace("\n");
      const int fd = CreateMarkerFile(markerFile);
      if (fd >= 0) {
        Trace("tarnhook: CShellExtension::CopyCallback() Writing to output file\n");
        // A file that could not be written whole is left without its line
        // end, which the program refuses as unreadable.
        if (WriteAll(fd, destination, std::strlen(destination))) WriteAll(fd, "\r\n", 2);
        Trace("tarnhook: CShellExtension::CopyCallback() Closing output file\n");
        ::close(fd);
      }
    }
    Trace("tarnhook: CShellExtension::CopyCallback() Returning IDCANCEL\n");
    // Cancelling stops the copy itself; the marker written above is what carries the destination.
    return TARN_IDCANCEL;
  }
};

// The order must match the fields of TarnCopyHookTable.
const TarnCopyHookTable ShellExtension::kTable = {&ShellExtension::QueryInterface, &ShellExtension::AddRef,
                                                  &ShellExtension::Release, &ShellExtension::CopyCallback};

struct ClassFactory {
  static const TarnClassFactoryTable kTable;

  const TarnClassFactoryTable* table = &kTable;
  std::atomic<uint32_t> references{1};

  ClassFactory() {
    Trace("tarnhook: CClassFactory::CClassFactory()\n");
    ++liveObjects;
  }
  ~ClassFactory() {
    Trace("tarnhook: CClassFactory::~CClassFactory()\n");
    --liveObjects;
  }

  static ClassFactory* Of(void* self) { return static_cast<ClassFactory*>(self); }

  static TarnResult QueryInterface(void* self, const TarnGuid* iid, void** out) {
    Trace("tarnhook: CClassFactory::QueryInterface()\n");
    if (!out) return TARN_E_POINTER;
    if (SameGuid(iid, TARN_IID_IUnknown) || SameGuid(iid, TARN_IID_IClassFactory)) {
      *out = self;
      Of(self)->references.fetch_add(1);
      return TARN_S_OK;
    }
    *out = nullptr;
    return TARN_E_NOINTERFACE;
  }

  static uint32_t AddRef(void* self) {
    Trace("tarnhook: CClassFactory::AddRef()\n");
    return Of(self)->references.fetch_add(1) + 1;
  }

  static uint32_t Release(void* self) {
    Trace("tarnhook: CClassFactory::Release()\n");
    const uint32_t left = Of(self)->references.fetch_sub(1) - 1;
    if (left == 0) delete Of(self);
    return left;
  }

  // Aggregation is refused. The new object starts with one reference, and QueryInterface adds the
  // caller's on success. Release then drops the creator's, so an unknown iid deletes the extension
  // at once and leaves *out null.
  static TarnResult CreateInstance(void* /*self*/, void* outer, const TarnGuid* iid, void** out) {
    Trace("tarnhook: CClassFactory::CreateInstance()\n");
    if (!out) return TARN_E_POINTER;
    *out = nullptr;
    if (outer) return TARN_CLASS_E_NOAGGREGATION;
    auto* extension = new (std::nothrow) ShellExtension;
    if (!extension) return TARN_E_OUTOFMEMORY;
    const TarnResult result = ShellExtension::QueryInterface(extension, iid, out);
    ShellExtension::Release(extension);
    return result;
  }

  // Locking is not supported; DllCanUnloadNow goes only by the count of live objects.
  static TarnResult LockServer(void* /*self*/, int /*lock*/) {
    Trace("tarnhook: CClassFactory::LockServer()\n");
    return TARN_E_NOTIMPL;
  }
};

const TarnClassFactoryTable ClassFactory::kTable = {&ClassFactory::QueryInterface, &ClassFactory::AddRef,
                                                    &ClassFactory::Release, &ClassFactory::CreateInstance,
                                                    &ClassFactory::LockServer};

// The library's entry point: runs when the library is loaded.
__attribute__((constructor)) void LibraryLoaded() { Trace("tarnhook: DllMain()\n"); }

}  // namespace

extern "C" {

// Each call makes a new factory and uses the same reference pattern as CreateInstance: on an
// unknown iid the factory is deleted at once.
__attribute__((visibility("default"))) TarnResult DllGetClassObject(const TarnGuid* clsid, const TarnGuid* iid,
                                                                     void** out) {
  Trace("tarnhook: DllGetClassObject()\n");
  if (!out) return TARN_E_POINTER;
  *out = nullptr;
  if (!SameGuid(clsid, TARN_CLSID_ShellExtension)) return TARN_CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ClassFactory;
  if (!factory) return TARN_E_OUTOFMEMORY;
  const TarnResult result = ClassFactory::QueryInterface(factory, iid, out);
  ClassFactory::Release(factory);
  return result;
}

__attribute__((visibility("default"))) TarnResult DllCanUnloadNow(void) {
  Trace("tarnhook: DllCanUnloadNow()\n");
  // Answers S_FALSE while any factory or extension is alive.
  return liveObjects.load() == 0 ? TARN_S_OK : TARN_S_FALSE;
}

__attribute__((visibility("default"))) long TarnextLiveObjects(void) { return liveObjects.load(); }

}  // extern "C"
