// Whole-buffer baseline or progressive JPEG (three components, 4:2:0) to NV21, and the
// probe that reads a JPEG's size. Raw-data mode, fast integer DCT. Keeps no state: any
// number of calls may run at once.
#pragma once
#include <cstdint>

// Decodes into *out, which holds width * height * 3 / 2 bytes for the size the probe
// reports: luma rows of width bytes, then height / 2 rows of width / 2 (V, U) pairs,
// rows width bytes apart; bytes not covered by the image are zero. The outputs are 0
// until the decoding has finished, then width, height and component count (3); they stay
// 0 for null or empty data, streams that are not three-component 4:2:0 (refused before
// anything is written) and library errors. A stream cut short decodes to full size.
void ovraDecodeJpegYUV420spBuffer(unsigned char* data, uint64_t length, unsigned int* width,
                                  unsigned int* height, unsigned int* components,
                                  unsigned char** out);

// Width, height and component count of the stream as the decoder would give them; all 0
// for what the decoder refuses.
void ovraGetJpegImageParam(unsigned char* data, uint64_t length, unsigned int* width,
                           unsigned int* height, unsigned int* components);
