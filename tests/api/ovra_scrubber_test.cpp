// Stride filling: every colour format's plane structure from the default stride and
// from the width, strides already given, and the fields that must never change.
#include "api/ovra_scrubber.h"

#include <gtest/gtest.h>

namespace {

using OVRA::_ImageDimension;

// A stride of 0 counts as not given. The format is a plain integer so that a row can hold values
// no colour format has, such as 0xFFFFFFFF.
struct ScrubCase {
  const char* name;
  uint32_t format, width, stride, s0, s1, s2;  // input
  uint32_t e0, e1, e2;                          // expected plane strides
};

// A given plane 0 leaves all strides alone. Otherwise plane 0 comes from the default stride if
// set, else from the width times the bytes per pixel. Half-width planes round up: 1023 gives 512
// and 641 gives 321. For a plane the format uses, filling from the width keeps a given stride (704
// stays), while the default stride replaces it (704 becomes 768). Unused planes, and all planes of
// an unknown format, end at 0.
const ScrubCase kCases[] = {
    {"nv21_width", 1, 640, 0, 0, 0, 0, 640, 640, 0},
    {"nv21_width_plane1_given", 1, 640, 0, 0, 704, 0, 640, 704, 0},
    {"nv21_width_plane2_cleared", 1, 640, 0, 0, 0, 99, 640, 640, 0},
    {"nv21_default_stride_wins_over_plane1", 1, 640, 768, 0, 704, 55, 768, 768, 0},
    {"two_plane_width", 2, 100, 0, 0, 0, 0, 100, 100, 0},
    {"gray_width", 0, 333, 0, 0, 7, 7, 333, 0, 0},
    {"gray_default", 0, 333, 400, 0, 7, 7, 400, 0, 0},
    {"bpp2_width", 3, 500, 0, 0, 0, 0, 1000, 0, 0},
    {"bpp3_width", 4, 500, 0, 0, 0, 0, 1500, 0, 0},
    {"bpp4_width", 5, 500, 0, 0, 0, 0, 2000, 0, 0},
    {"bpp4_default", 5, 500, 2048, 0, 1, 1, 2048, 0, 0},
    {"planar_default_odd", 6, 1000, 1023, 0, 0, 0, 1023, 512, 512},
    {"planar_width_odd", 7, 641, 0, 0, 0, 0, 641, 321, 321},
    {"planar_width_keeps_given", 6, 641, 0, 0, 400, 0, 641, 400, 321},
    {"unknown_format_width", 9, 640, 0, 0, 5, 5, 0, 0, 0},
    {"unknown_format_default", 8, 640, 512, 0, 5, 5, 0, 0, 0},
    {"negative_format", 0xFFFFFFFFu, 640, 0, 0, 5, 5, 0, 0, 0},
    {"plane0_given_changes_nothing", 1, 640, 768, 720, 1, 2, 720, 1, 2},
};

class Scrub : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(Scrub, FillsStrides) {
  const ScrubCase& c = GetParam();
  // Padding and the reserved field start nonzero, so that clearing them would show below.
  _ImageDimension d{c.width, 480, c.stride, {c.s0, c.s1, c.s2}, 77, 88};
  OVRA::Scrubber::Scrub(d, static_cast<OVRA::ColorFormat>(c.format));
  EXPECT_EQ(d.nStrides[0], c.e0);
  EXPECT_EQ(d.nStrides[1], c.e1);
  EXPECT_EQ(d.nStrides[2], c.e2);
  EXPECT_EQ(d.nWidth, c.width);
  EXPECT_EQ(d.nHeight, 480u);
  EXPECT_EQ(d.nStride, c.stride);
  EXPECT_EQ(d.nPlanePadding, 77u);
  EXPECT_EQ(d.nReserved, 88u);
}

INSTANTIATE_TEST_SUITE_P(Formats, Scrub, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScrubCase>& i) { return i.param.name; });

// The zeroed image has no strides, so format 3 gives 500 * 2 = 1000. The null call passes by
// returning.
TEST(ScrubImage, UsesTheImagesOwnFormatAndIgnoresNull) {
  OVRA::_Image image{};
  image.sDim.nWidth = 500;
  image.clrFormat = static_cast<OVRA::ColorFormat>(3);
  OVRA::Scrubber::Scrub(&image);
  EXPECT_EQ(image.sDim.nStrides[0], 1000u);
  OVRA::Scrubber::Scrub(static_cast<OVRA::_Image*>(nullptr));
}

}  // namespace
