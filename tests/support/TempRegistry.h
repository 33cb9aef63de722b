// Points the program's registry at a fresh temporary folder for the life of
// the object, so tests never touch the user's settings.
#pragma once

#include <filesystem>

namespace tarn::test {

class TempRegistry {
 public:
  TempRegistry();
  ~TempRegistry();
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::filesystem::path& Directory() const { return directory_; }

 private:
  std::filesystem::path directory_;
  std::filesystem::path previous_;
};

}  // namespace tarn::test
