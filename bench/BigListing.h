// The listing text of a large UNIX folder for the benchmarks: one folder in
// ten, the rest files with a handful of extensions, two owners, names of
// 15 to 19 characters.
#pragma once

#include <cstdio>
#include <string>

namespace tarn::bench {

inline std::string BigUnixListing(int count) {
  static const char* const kExtensions[] = {".txt", ".pdf", ".tar.gz", ".png", ".c", ".html", ".zip", ""};
  std::string text;
  text.reserve(static_cast<size_t>(count) * 64);
  char line[160];
  for (int i = 0; i < count; ++i) {
    const int n = i % 10 == 0
                      ? std::snprintf(line, sizeof line, "drwxr-xr-x    2 %s      ftp          4096 Mar 05  2024 dir-%07d\r\n",
                                      i % 3 ? "ftp" : "www", i)
                      : std::snprintf(line, sizeof line, "-rw-r--r--    1 %s      ftp    %10d Mar 05  2024 file-%07d%s\r\n",
                                      i % 3 ? "ftp" : "www", i * 37 % 100000, i, kExtensions[i % 8]);
    text.append(line, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace tarn::bench
