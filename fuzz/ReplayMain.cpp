// Without libFuzzer the fuzz targets run the inputs named on the command line once each, so the
// test suite can keep them building and replay a corpus.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: nicht lesbar\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // Every prefix too: the truncated files a reader must refuse.
    for (size_t n = 0; n <= bytes.size(); n += n < 256 ? 1 : 97)
      LLVMFuzzerTestOneInput(bytes.data(), n);
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  return 0;
}
