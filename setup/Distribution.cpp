#include "setup/Distribution.h"

namespace tarn::setup {

const std::vector<DistributionFile>& DistributionFiles() {
  // A name ending in "_" is a compressed file; the copy expands it.
  static const std::vector<DistributionFile> files = {
      {"tarn_", "tarn", true},
      {"tarn.1_", "tarn.1", false},
      {"tarnwick.svg", "tarnwick.svg", false},
      {"readme.txt", "readme.txt", false},
      {"setup", "setup", true},
      {"libtarnext.so_", std::string(kLibraryFolder) + kLibraryName, true},
  };
  return files;
}

}  // namespace tarn::setup
