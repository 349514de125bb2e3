// Compressor and decompressor settings of the system's NV21 JPEG paths.
#include "imageio/jpeg_settings.h"

#include <limits>

void jpegApplyEncoderSettings(j_compress_ptr info, int quality) {
  info->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(info);
  jpeg_set_colorspace(info, JCS_YCbCr);
  info->raw_data_in = TRUE;
  info->comp_info[0].h_samp_factor = 2;
  info->comp_info[0].v_samp_factor = 2;
  for (int c = 1; c < 3; ++c) {
    info->comp_info[c].h_samp_factor = 1;
    info->comp_info[c].v_samp_factor = 1;
  }
  jpeg_set_quality(info, quality, TRUE);
  info->dct_method = JDCT_IFAST;
}

bool jpegIsYuv420(j_decompress_ptr info) {
  if (info->num_components != 3 || info->jpeg_color_space != JCS_YCbCr) return false;
  const jpeg_component_info* c = info->comp_info;
  return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
         c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

JpegDecodePath jpegDecodePath(j_decompress_ptr info) {
  switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE:
      return JpegDecodePath::kGray;
    case JCS_YCbCr:
      return jpegIsYuv420(info) ? JpegDecodePath::kRaw420 : JpegDecodePath::kYcc;
    case JCS_RGB:
      return JpegDecodePath::kRgb;
    default:
      return JpegDecodePath::kUnsupported;
  }
}

void jpegApplyDecoderSettings(j_decompress_ptr info, JpegDecodePath path) {
  info->dct_method = JDCT_IFAST;
  info->do_fancy_upsampling = FALSE;
  switch (path) {
    case JpegDecodePath::kRaw420:
      info->raw_data_out = TRUE;
      info->out_color_space = JCS_YCbCr;
      break;
    case JpegDecodePath::kYcc:
      info->out_color_space = JCS_YCbCr;
      break;
    case JpegDecodePath::kGray:
      info->out_color_space = JCS_GRAYSCALE;
      break;
    default:
      info->out_color_space = JCS_RGB;
      break;
  }
  const uint64_t need = jpegDecoderMemoryNeed(info);
  const uint64_t most = static_cast<uint64_t>(std::numeric_limits<long>::max());
  // Only virtual arrays are held to this, and with no backing store a request beyond it
  // is the library's fatal error, raised before the allocation.
  info->mem->max_memory_to_use = static_cast<long>(need < most ? need : most);
}

uint64_t jpegDecoderMemoryNeed(j_decompress_ptr info) {
  const bool wholeImage = jpeg_has_multiple_scans(info) || info->buffered_image;
  uint64_t coefficients = 0, strips = 0;
  for (int c = 0; c < info->num_components; ++c) {
    const jpeg_component_info& comp = info->comp_info[c];
    const uint64_t h = static_cast<uint64_t>(comp.h_samp_factor);
    const uint64_t v = static_cast<uint64_t>(comp.v_samp_factor);
    const uint64_t blocksWide = (comp.width_in_blocks + h - 1) / h * h;
    const uint64_t blocksHigh = (comp.height_in_blocks + v - 1) / v * v;
    if (wholeImage) coefficients += blocksWide * blocksHigh * sizeof(JBLOCK);
    // One iMCU row of coefficients (single scan), the main buffer's context rows and
    // the upsampler's rows: a few iMCU rows of samples per component, 4 as a margin.
    strips += blocksWide * DCTSIZE * v * DCTSIZE * (sizeof(JBLOCK) / DCTSIZE2 + 4);
  }
  // Colour-converted output rows of a full iMCU row; fixed tables and module state.
  strips += static_cast<uint64_t>(info->image_width) * 4 * info->max_v_samp_factor * DCTSIZE;
  return coefficients + strips + (uint64_t{1} << 20);
}
