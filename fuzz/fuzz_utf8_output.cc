// Arbitrary Shift-JIS bytes written as UTF-8 on every path, in calls cut
// anywhere but inside a CR LF: each block path writes exactly what the plain
// path writes, counts the same replacements at the same place, and no call
// writes more than its bound.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text_encoder.h"

namespace {

struct Encoded {
  std::string text;
  tolvane::Replacements replaced;
};

// The first bytes pick the line ends and the length of the calls; the line
// feeds take their CR LF flags from the bits of the input's own bytes.
Encoded encode(tolvane::EncodePath path, const uint8_t* data, size_t size) {
  tolvane::LineEnd eol = data[0] % 3 == 0   ? tolvane::LineEnd::keep
                         : data[0] % 3 == 1 ? tolvane::LineEnd::lf
                                            : tolvane::LineEnd::crlf;
  size_t chunk = 1 + data[1] * 3u;
  const uint8_t* in = data + 2;
  const uint8_t* end = data + size;
  std::vector<uint8_t> flags;
  for (const uint8_t* p = in; p < end; ++p) {
    if (*p == '\n') flags.push_back(static_cast<uint8_t>((p - in) & 1));
  }
  const uint8_t* next_flag = (data[0] & 8) != 0 ? nullptr : flags.data();
  tolvane::force_encode_path(path);
  tolvane::TextEncoder encoder(true, eol);
  Encoded result;
  std::vector<uint8_t> out;
  while (in < end) {
    size_t n = static_cast<size_t>(end - in) < chunk ? static_cast<size_t>(end - in) : chunk;
    if (in[n - 1] == '\r' && in + n < end) ++n;
    out.assign(tolvane::encoded_size_bound(n), 0);
    uint8_t* w = encoder.encode_bytes(in, n, &next_flag, out.data());
    fuzz::require(w >= out.data() && w <= out.data() + out.size(), "a call stays within its bound");
    result.text.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(w - out.data()));
    in += n;
  }
  out.assign(tolvane::encoded_size_bound(0), 0);
  uint8_t* w = encoder.finish(out.data());
  result.text.append(reinterpret_cast<char*>(out.data()), static_cast<size_t>(w - out.data()));
  result.replaced = encoder.replacements();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Encoded plain = encode(tolvane::EncodePath::plain, data, size);
  for (tolvane::EncodePath path :
       {tolvane::EncodePath::portable_blocks, tolvane::EncodePath::sse2_blocks,
        tolvane::EncodePath::avx2_blocks, tolvane::EncodePath::avx512_blocks}) {
    if (!tolvane::encode_path_available(path)) continue;
    Encoded got = encode(path, data, size);
    fuzz::require(got.text == plain.text, "every path writes the same bytes");
    fuzz::require(got.replaced.count == plain.replaced.count &&
                      got.replaced.line == plain.replaced.line &&
                      got.replaced.offset == plain.replaced.offset,
                  "every path counts the same replacements at the same place");
  }
  return 0;
}
