// Compressor and decompressor settings of the system's NV21 JPEG paths.
#include "imageio/jpeg_settings.h"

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
  if (info->num_components != 3) return false;
  const jpeg_component_info* c = info->comp_info;
  return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
         c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

void jpegApplyDecoderSettings(j_decompress_ptr info) {
  info->raw_data_out = TRUE;
  info->out_color_space = JCS_YCbCr;
  info->dct_method = JDCT_IFAST;
}
