/*
 * Writes setup's registry entries through the Registry abstraction. The ClassesRoot writes go in
 * one Batch and the LocalMachine writes in another, and each batch is committed before the next
 * begins. The key helpers build every path from fixed names, so Register and Unregister name the
 * same keys.
 */
#include "setup/Registration.h"

#include "settings/Settings.h"
#include "setup/Distribution.h"

namespace tarn::setup {
namespace {

// For example, {"Uninstall", "Tarnwick"} gives
// SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/Tarnwick.
RegPath WindowsKey(std::initializer_list<const char*> tail) {
  RegPath path = {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"};
  path.insert(path.end(), tail.begin(), tail.end());
  return path;
}

// Takes the path by value and returns it one name longer, so the caller's key stays as it was.
RegPath Below(RegPath path, const char* name) {
  path.emplace_back(name);
  return path;
}

}  // namespace

RegPath ClsidKey() { return {"CLSID", kShellExtensionClsid}; }
RegPath CopyHookHandlerKey() { return {"Directory", "shellex", "CopyHookHandlers", "Tarnwick"}; }
RegPath ApprovedKey() { return WindowsKey({"Shell Extensions", "Approved"}); }
RegPath UninstallKey() { return WindowsKey({"Uninstall", "Tarnwick"}); }
RegPath FtpKey() { return {"ftp"}; }

bool Register(Registry& registry, const std::string& folder, bool associateUrls) {
  // With folder "/opt/tarnwick/", the program is "/opt/tarnwick/tarn" and the library value is
  // "/opt/tarnwick/lib/tarnwick/libtarnext.so".
  const std::string program = folder + kProgramName;
  bool ok = true;
  auto set = [&](RegRoot root, const RegPath& key, const char* name, RegValue value) {
    // The call comes before "&& ok", so an earlier failure never keeps a later value from being
    // written; any failure leaves ok false.
    ok = registry.SetValue(root, key, name, value) == RegStatus::Ok && ok;
  };
  {
    // Every write in this block uses the batch's root. The Commit result joins ok like any single
    // write.
    Registry::Batch batch(registry, RegRoot::ClassesRoot);
    set(RegRoot::ClassesRoot, ClsidKey(), "", RegValue::MakeSz(kShellExtensionName));
    // The library's full path: Linux has no system folder that is searched.
    set(RegRoot::ClassesRoot, Below(ClsidKey(), "InProcServer32"), "",
        RegValue::MakeSz(folder + kLibraryFolder + kLibraryName));
    set(RegRoot::ClassesRoot, Below(ClsidKey(), "InProcServer32"), "ThreadingModel", RegValue::MakeSz("Apartment"));
    set(RegRoot::ClassesRoot, CopyHookHandlerKey(), "", RegValue::MakeSz(kShellExtensionClsid));
    // Without associateUrls no ftp key is written, and Unregister never removes these keys in
    // either case.
    if (associateUrls) {
      set(RegRoot::ClassesRoot, FtpKey(), "", RegValue::MakeSz("URL:File Transfer Protocol"));
      set(RegRoot::ClassesRoot, FtpKey(), "URL Protocol", RegValue::MakeSz(""));
      set(RegRoot::ClassesRoot, FtpKey(), "EditFlags", RegValue::MakeBinary({0x02, 0x00, 0x00, 0x00}));
      set(RegRoot::ClassesRoot, {"ftp", "DefaultIcon"}, "", RegValue::MakeSz(program + ", 0"));
      set(RegRoot::ClassesRoot, {"ftp", "shell", "Open", "command"}, "", RegValue::MakeSz(program + " %1"));
    }
    ok = batch.Commit() == RegStatus::Ok && ok;
  }
  {
    Registry::Batch batch(registry, RegRoot::LocalMachine);
    set(RegRoot::LocalMachine, ApprovedKey(), kShellExtensionClsid, RegValue::MakeSz(kShellExtensionName));
    set(RegRoot::LocalMachine, UninstallKey(), "DisplayName", RegValue::MakeSz("Tarnwick"));
    set(RegRoot::LocalMachine, UninstallKey(), "UninstallString", RegValue::MakeSz(program + " /uninstall"));
    ok = batch.Commit() == RegStatus::Ok && ok;
  }
  return ok;
}

void Unregister(Registry& registry) {
  // The settings key lies under CurrentUser, so only the running user's settings are removed.
  registry.DeleteKeyTree(RegRoot::CurrentUser, {"Software", kRegistryKey});
  registry.DeleteKeyTree(RegRoot::ClassesRoot, ClsidKey());
  registry.DeleteKeyTree(RegRoot::ClassesRoot, CopyHookHandlerKey());
  registry.DeleteValue(RegRoot::LocalMachine, ApprovedKey(), kShellExtensionClsid);
  registry.DeleteKeyTree(RegRoot::LocalMachine, UninstallKey());
}

}  // namespace tarn::setup
