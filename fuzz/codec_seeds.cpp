// Writes well-formed values, calls and envelopes into the folder given as the
// first argument, one file each, as the fuzzer's starting corpus.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/standard_codec.h"

using namespace mavu::engine;

// Returns 2 for a wrong argument count, 1 as soon as a seed file cannot be opened, and 0
// otherwise. The folder has to exist, as fopen creates only the file.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Mixes null, scalars, non-ASCII text, a map and four kinds of typed list in one value; 1 << 40
  // needs more than 32 bits, while 12345 is stored as int64_t although it would fit in less. It is
  // also nested in the last error envelope.
  const EncodableValue nested(
      EncodableList{EncodableMap{{"total", int64_t{1} << 40}, {"free", int64_t{12345}}},
                    EncodableList{EncodableValue(), true, false, int32_t{-1}, 2.5, "строка"},
                    std::vector<uint8_t>{1, 2, 3}, std::vector<int32_t>{4, 5},
                    std::vector<int64_t>{6}, std::vector<double>{7.5}});
  // A length of 300 is past the 253 that fit in one byte, so it takes the 16-bit form, here for
  // text, a typed list and a plain list.
  std::vector<std::vector<uint8_t>> seeds = {
      StandardMessageCodec::encode(nested),
      StandardMessageCodec::encode(EncodableValue(std::string(300, 'a'))),
      // Lengths of 65536 and more take the 32-bit length form.
      StandardMessageCodec::encode(EncodableValue(std::string(65536, 'b'))),
      StandardMessageCodec::encode(EncodableValue(std::vector<double>(300, 0.5))),
      StandardMessageCodec::encode(EncodableValue(EncodableList(300, EncodableValue(true)))),
      StandardMethodCodec::encodeMethodCall(
          MethodCall{"space", EncodableValue("/home/Пользователь")}),
      StandardMethodCodec::encodeMethodCall(MethodCall{"hotspot", {}}),
      StandardMethodCodec::encodeSuccessEnvelope(
          EncodableMap{{"ssid", "Mavu-ABC"}, {"password", "0123456789abcdef"}}),
      StandardMethodCodec::encodeErrorEnvelope(MethodError{"SHARE_HOTSPOT", "", {}}),
      StandardMethodCodec::encodeErrorEnvelope(MethodError{"E", "text", nested}),
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(i);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      std::perror(path.c_str());
      return 1;
    }
    std::fwrite(seeds[i].data(), 1, seeds[i].size(), file);
    std::fclose(file);
  }
  return 0;
}
