// A textured plane without end for the sweep targets: any window of it is an NV21 frame
// with corners and blobs to register and track, the same pixels wherever it is cut.
#pragma once
#include <cstdint>
#include <vector>

namespace ovrafuzz {

// Packed NV21 (luma rows `stride` apart, then the V,U rows at the same stride) of the
// width x height window whose top-left scene pixel is (left, top). Width and height are
// rounded up to even for the chroma plane; padding bytes are 0.
std::vector<uint8_t> sceneNv21(uint32_t seed, int left, int top, int width, int height,
                               int stride);

// The same window as a baseline 4:2:0 JPEG (quality 90). Empty on failure.
std::vector<uint8_t> sceneJpeg(uint32_t seed, int left, int top, int width, int height);

}  // namespace ovrafuzz
