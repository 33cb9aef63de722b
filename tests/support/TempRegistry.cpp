/*
 * Swaps the registry singleton's folder for a new temporary one on construction; on destruction it
 * restores the saved folder, then deletes the temporary one with its contents, ignoring errors.
 */
#include "tests/support/TempRegistry.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

#include "platform/Registry.h"

namespace tarn::test {

TempRegistry::TempRegistry() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarn-registry-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  previous_ = Registry::Instance().Directory();
  Registry::Instance().SetDirectory(directory_);
}

TempRegistry::~TempRegistry() {
  Registry::Instance().SetDirectory(previous_);
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

}  // namespace tarn::test
