// Memory source and destination: the end-of-image filler behind the data and the
// premature-end warning that comes with it, skips beyond the data, refusal of empty
// input, and the destination's length bookkeeping.
#include "imageio/jpeg_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <jerror.h>

#include "imageio/jpeg_guard.h"

namespace {

struct SkipCase {
  const char* name;
  long count;
  size_t bytesLeft;  // after the skip
  int nextByte;      // value of the next input byte, -1 when none is expected
};
// Ten data bytes 0..9; past them the source repeats the two filler bytes FF D9.
const SkipCase kSkips[] = {
    {"zero", 0, 10, 0},          {"negative", -5, 10, 0},       {"inside", 4, 6, 4},
    {"to_end", 10, 0, -1},       {"one_past", 11, 1, 0xD9},     {"two_past", 12, 0, -1},
    {"three_past", 13, 1, 0xD9}, {"far_past", 100001, 1, 0xD9}, {"far_even", 100000, 0, -1},
};

class MemorySourceSkip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(MemorySourceSkip, ConsumesDataThenFiller) {
  const SkipCase& c = GetParam();
  unsigned char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  ASSERT_TRUE(jpegRun(dec.err(), [&] {
    jpeg_create_decompress(info);
    jpegMemorySource(info, data, sizeof(data));
  }));
  info->src->skip_input_data(info, c.count);
  EXPECT_EQ(info->src->bytes_in_buffer, c.bytesLeft);
  if (c.nextByte >= 0) {
    EXPECT_EQ(*info->src->next_input_byte, c.nextByte);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MemorySourceSkip, ::testing::ValuesIn(kSkips),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemorySource, FillAtTheEndWarnsGivesEndOfImageAndRefusesEmptyInput) {
  unsigned char data[3] = {1, 2, 3};
  JpegDecompressor dec;
  jpeg_decompress_struct* info = dec.info();
  ASSERT_TRUE(jpegRun(dec.err(), [&] { jpeg_create_decompress(info); }));
  EXPECT_FALSE(jpegMemorySource(info, nullptr, 10));
  EXPECT_FALSE(jpegMemorySource(info, data, 0));
  EXPECT_EQ(info->src, nullptr);
  ASSERT_TRUE(jpegRun(dec.err(), [&] { jpegMemorySource(info, data, sizeof(data)); }));
  jpeg_source_mgr* first = info->src;
  EXPECT_EQ(first->next_input_byte, data);
  EXPECT_EQ(first->bytes_in_buffer, 3u);
  EXPECT_EQ(first->fill_input_buffer(info), TRUE);
  ASSERT_EQ(first->bytes_in_buffer, 2u);
  EXPECT_EQ(first->next_input_byte[0], 0xFF);
  EXPECT_EQ(first->next_input_byte[1], 0xD9);
  // A check must see the cut: the filler comes with libjpeg's premature-end warning.
  EXPECT_EQ(info->err->num_warnings, 1);
  EXPECT_EQ(info->err->msg_code, JWRN_JPEG_EOF);
  EXPECT_EQ(dec.err().warnings, 1);
  ASSERT_TRUE(jpegRun(dec.err(), [&] { jpegMemorySource(info, data, 2); }));
  EXPECT_EQ(info->src, first);  // the record is reused
  EXPECT_EQ(info->src->bytes_in_buffer, 2u);
}

TEST(MemoryDest, LengthIsBytesWrittenAndFullBufferFailsTheOperation) {
  std::vector<unsigned char> buffer(64, 0);
  JpegCompressor enc;
  jpeg_compress_struct* info = enc.info();
  JpegMemoryDest* dest = nullptr;
  ASSERT_TRUE(jpegRun(enc.err(), [&] {
    jpeg_create_compress(info);
    dest = jpegMemoryDest(info, buffer.data(), buffer.size());
  }));
  info->dest->init_destination(info);
  EXPECT_EQ(info->dest->next_output_byte, buffer.data());
  EXPECT_EQ(info->dest->free_in_buffer, 64u);
  info->dest->next_output_byte += 10;
  info->dest->free_in_buffer -= 10;
  info->dest->term_destination(info);
  EXPECT_EQ(dest->length, 10u);
  EXPECT_FALSE(jpegRun(enc.err(), [&] { info->dest->empty_output_buffer(info); }));
  ASSERT_TRUE(jpegRun(enc.err(), [&] { jpegMemoryDest(info, buffer.data(), 32); }));
  EXPECT_EQ(reinterpret_cast<JpegMemoryDest*>(info->dest), dest);
  EXPECT_EQ(dest->bufferSize, 32u);
}

}  // namespace
