// Bodies of the fuzz targets, shared by the libFuzzer programs (fuzz_entry.cpp) and the
// replay test that runs the committed corpora and reproducers in every build variant.
// Each returns 0; a fault shows as a crash, a sanitizer report or a trap.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ovrafuzz {

// Probes a JPEG stream and decodes it to NV21 into a buffer of exactly the probed size.
int jpegDecode(const uint8_t* data, size_t size);

// One short stitching sweep through the exported interface: key frames, positions,
// rotations, directions and flags from the input; fetches and strictly decodes the result.
int stitchSweep(const uint8_t* data, size_t size);

// One tracking sweep through the exported interface: viewfinder frames, rotations and
// flags from the input.
int trackSweep(const uint8_t* data, size_t size);

// Silences the library's log on stderr (the fuzzer's own output stays readable).
void quietLog();

}  // namespace ovrafuzz
