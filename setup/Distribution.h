// What setup installs: the distribution files beside the running setup and
// where each goes in the installation folder, in copy order.
//
// An installation folder F holds
//   F/tarn                          the program
//   F/setup                         this program, kept for uninstalling
//   F/readme.txt, F/tarn.1, F/tarnwick.svg
//   F/lib/tarnwick/libtarnext.so    the copy hook, where tarn looks for it
#pragma once

#include <string>
#include <vector>

#include "platform/LocalFile.h"  // WithTrailingSlash, WithoutTrailingSlash

namespace tarn::setup {

struct DistributionFile {
  std::string source;       // name in the distribution folder
  std::string destination;  // path relative to the installation folder
  bool executable;          // installed with mode 0755, else 0644
};

const std::vector<DistributionFile>& DistributionFiles();

// The installation's library folder (the copy hook's "system folder"),
// relative to the installation folder.
inline constexpr const char* kLibraryFolder = "lib/tarnwick/";
inline constexpr const char* kLibraryName = "libtarnext.so";
inline constexpr const char* kProgramName = "tarn";
inline constexpr const char* kSetupName = "setup";

}  // namespace tarn::setup
