// Shared settings: the encoders' streams are baseline YCbCr 4:2:0 with JFIF headers, no
// restart markers and 8-bit quantisers even at quality 0; the 4:2:0 test takes exactly
// three components sampled 2x2, 1x1, 1x1.
#include "imageio/jpeg_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imageio/jpeg_guard.h"
#include "imageio/jpeg_memory.h"
#include "support/nv21_photo.h"

namespace {

TEST(JpegSettings, EncoderSettingsGiveBaseline420) {
  for (int quality : {0, 90, 100}) {
    JpegCompressor enc;
    jpeg_compress_struct* info = enc.info();
    ASSERT_TRUE(jpegRun(enc.err(), [&] {
      jpeg_create_compress(info);
      info->image_width = 64;
      info->image_height = 32;
      info->input_components = 3;
      jpegApplyEncoderSettings(info, quality);
    }));
    EXPECT_EQ(info->jpeg_color_space, JCS_YCbCr);
    EXPECT_EQ(info->num_components, 3);
    EXPECT_TRUE(info->raw_data_in);
    EXPECT_TRUE(info->write_JFIF_header);
    EXPECT_EQ(info->restart_interval, 0u);
    EXPECT_EQ(info->restart_in_rows, 0);
    EXPECT_EQ(info->dct_method, JDCT_IFAST);
    EXPECT_EQ(info->comp_info[0].h_samp_factor, 2);
    EXPECT_EQ(info->comp_info[0].v_samp_factor, 2);
    for (int c = 1; c < 3; ++c) {
      EXPECT_EQ(info->comp_info[c].h_samp_factor, 1);
      EXPECT_EQ(info->comp_info[c].v_samp_factor, 1);
    }
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < DCTSIZE2; ++k) {
        ASSERT_GE(info->quant_tbl_ptrs[t]->quantval[k], 1) << "quality " << quality;
        ASSERT_LE(info->quant_tbl_ptrs[t]->quantval[k], 255) << "quality " << quality;
      }
  }
}

struct SamplingCase {
  const char* name;
  int components, hSamp, vSamp;
  bool yuv420;
};
const SamplingCase kSampling[] = {{"ycc420", 3, 2, 2, true},  {"ycc444", 3, 1, 1, false},
                                  {"ycc422", 3, 2, 1, false}, {"ycc440", 3, 1, 2, false},
                                  {"gray", 1, 1, 1, false},   {"cmyk", 4, 1, 1, false}};

class Yuv420Check : public ::testing::TestWithParam<SamplingCase> {};

TEST_P(Yuv420Check, TakesOnlyThreeComponent420) {
  const SamplingCase& c = GetParam();
  std::vector<unsigned char> jpeg =
      ovratest::encodeReference(48, 32, c.components, c.hSamp, c.vSamp, 90);
  ASSERT_FALSE(jpeg.empty());
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  ASSERT_TRUE(jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, jpeg.data(), jpeg.size());
    jpeg_read_header(info, TRUE);
  }));
  EXPECT_EQ(jpegIsYuv420(info), c.yuv420);
}

INSTANTIATE_TEST_SUITE_P(Table, Yuv420Check, ::testing::ValuesIn(kSampling),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
