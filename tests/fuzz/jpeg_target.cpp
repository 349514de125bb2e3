// JPEG probe and NV21 decoder on arbitrary bytes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz_targets.h"
#include "imageio/jpeg_nv21_decode.h"
#include "platform/util/log_switches.h"

namespace ovrafuzz {

namespace {
// Output buffers above this are the caller's to refuse, not the decoder's fault.
constexpr uint64_t kMaxOutputBytes = 48ull << 20;

[[noreturn]] void fail(const char* what, unsigned a, unsigned b) {
  fprintf(stderr, "jpeg target: %s (%u, %u)\n", what, a, b);
  abort();
}
}  // namespace

void quietLog() { ovraLogSetMinPriority(8); }

int jpegDecode(const uint8_t* data, size_t size) {
  // The decoder takes a mutable pointer; give it a copy so that a write into the input
  // is seen by AddressSanitizer as a write into a heap block of exactly the input's size.
  std::vector<unsigned char> in(data, data + size);
  unsigned char* bytes = in.empty() ? nullptr : in.data();
  unsigned w = 0, h = 0, c = 0;
  ovraGetJpegImageParam(bytes, in.size(), &w, &h, &c);
  if (w == 0 || h == 0) {
    if (w != 0 || h != 0 || c != 0) fail("probe refused with a partial size", w, h);
    return 0;
  }
  const uint64_t need = static_cast<uint64_t>(w) * h * 3 / 2;
  if (need > kMaxOutputBytes) return 0;
  // Exactly the size the probe asks for, so that any write past it is caught.
  std::vector<unsigned char> out(static_cast<size_t>(need));
  unsigned char* dst = out.data();
  unsigned dw = 0, dh = 0, dc = 0;
  ovraDecodeJpegYUV420spBuffer(bytes, in.size(), &dw, &dh, &dc, &dst);
  if (dw != 0 && (dw != w || dh != h)) fail("decoded size differs from the probe", dw, dh);
  if (dst != out.data()) fail("decoder moved the output pointer", 0, 0);
  return 0;
}

}  // namespace ovrafuzz
