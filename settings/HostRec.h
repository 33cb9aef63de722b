// One site of a CuteFTP site list ("tree.dat") as its reader hands it over:
// seven texts, the password already in clear text, and the record's
// thirteen WORDs. The reader lives with the object archive (model/); the
// profile made from a site is CProfile(const CHostRec&).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarn {

struct CHostRec {
  std::string name;
  std::string host;
  std::string login;
  std::string password;
  std::string initialPath;
  std::string downloadPath;
  std::string description;
  // In the record's own order, which is not the file's: the file's last
  // WORD is the record's third.
  std::array<uint16_t, 13> words{};

  // The port is the file's fifth WORD, the record's sixth.
  static constexpr size_t kPortWord = 5;
  // The port as the signed 16-bit number the record holds.
  int Port() const { return static_cast<int16_t>(words[kPortWord]); }
};

}  // namespace tarn
