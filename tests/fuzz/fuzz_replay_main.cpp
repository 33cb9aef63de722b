// A main for a libFuzzer target in the ordinary test run (gcc, no libFuzzer):
// the target's input function gets every seed file of the folders named on
// the command line, then a fixed number of inputs made from them by random
// edits (bytes changed, inserted, removed, runs repeated, seeds spliced,
// cut short), from a fixed seed so every run tries the same inputs. A crash
// or abort fails the test; the sanitizer builds check every access.
//
//   fuzz_replay [--runs N] FOLDER...
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Bytes = std::vector<uint8_t>;

void Run(const Bytes& input) {
  // A copy of exactly the input's size, so reading past it is caught.
  auto* data = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
  std::copy(input.begin(), input.end(), data);
  LLVMFuzzerTestOneInput(data, input.size());
  std::free(data);
}

Bytes Mutate(const std::vector<Bytes>& seeds, std::mt19937& random) {
  const auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
  Bytes out = seeds[pick(seeds.size())];
  const int edits = 1 + static_cast<int>(pick(8));
  for (int e = 0; e < edits; ++e) {
    switch (pick(7)) {
      case 0:  // change a byte
        if (!out.empty()) out[pick(out.size())] = static_cast<uint8_t>(random());
        break;
      case 1:  // an interesting byte
        if (!out.empty()) {
          static const uint8_t kBytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, '[', ']', '=', '\r', '\n', '"'};
          out[pick(out.size())] = kBytes[pick(sizeof kBytes)];
        }
        break;
      case 2:  // insert bytes
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)), 1 + pick(4),
                   static_cast<uint8_t>(random()));
        break;
      case 3:  // remove a run
        if (!out.empty()) {
          const size_t at = pick(out.size());
          const size_t n = 1 + pick(std::min<size_t>(16, out.size() - at));
          out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
        }
        break;
      case 4:  // repeat a run
        if (!out.empty() && out.size() < (1u << 20)) {
          const size_t at = pick(out.size());
          const size_t n = 1 + pick(std::min<size_t>(64, out.size() - at));
          const Bytes run(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
          for (size_t k = 1 + pick(8); k > 0; --k) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        }
        break;
      case 5: {  // splice another seed in
        const Bytes& other = seeds[pick(seeds.size())];
        const size_t from = pick(other.size() + 1);
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(pick(out.size() + 1)),
                   other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        break;
      }
      default:  // cut short
        out.resize(pick(out.size() + 1));
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  long runs = 100000;
  std::vector<Bytes> seeds;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    for (const auto& entry : std::filesystem::directory_iterator(arg)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed files\n");
    return 2;
  }
  seeds.emplace_back();  // the empty input
  for (const Bytes& seed : seeds) Run(seed);
  std::mt19937 random(20261213);
  for (long i = 0; i < runs; ++i) Run(Mutate(seeds, random));
  std::printf("%zu seeds and %ld edited inputs ran cleanly\n", seeds.size(), runs);
  return 0;
}
