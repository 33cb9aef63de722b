// setup's entries in the registry store: the copy hook's class, its approval,
// the uninstall entry and, on request, the ftp URL protocol. Uninstalling
// removes them again (all but the ftp protocol) with the program's settings.
#pragma once

#include <string>

#include "platform/Registry.h"

namespace tarn::setup {

inline constexpr const char* kShellExtensionClsid = "{eb9ebda0-b3e7-11cf-81c9-0000c0aa665f}";
inline constexpr const char* kShellExtensionName = "Tarnwick Shell Extension";

RegPath ClsidKey();
RegPath CopyHookHandlerKey();
RegPath ApprovedKey();
RegPath UninstallKey();
RegPath FtpKey();

// Writes the entries for an installation in `folder` (ending in "/"); the
// ftp keys only when `associateUrls`. False when a write failed.
bool Register(Registry& registry, const std::string& folder, bool associateUrls);

// Removes the program's settings and profiles, the copy hook's keys, its
// approval and the uninstall entry; the ftp protocol stays. Each removal is
// tried whatever became of the others.
void Unregister(Registry& registry);

}  // namespace tarn::setup
