// Whole-buffer baseline or progressive JPEG to NV21, the probe that reads a JPEG's size,
// and a check that reads a whole stream. YCbCr 4:2:0 streams are read as raw component
// planes; every other YCbCr sampling, grey and RGB-coded streams go through the library's
// colour conversion and upsampling, with chroma averaged over 2 x 2 pixels. NV21 needs an
// even width and height: an odd last column or row is left out (the even crop), by all
// three operations alike. Fast integer DCT. Keeps no state: any number of calls may run
// at once.
#pragma once
#include <cstdint>

// Decodes into *out, which holds width * height * 3 / 2 bytes for the size the probe
// reports: luma rows of width bytes, then height / 2 rows of width / 2 (V, U) pairs,
// rows width bytes apart. The outputs are 0 until the decoding has finished, then width,
// height and component count (3, whatever the stream's count: the NV21 has three); they
// stay 0 for null or empty data, streams the probe refuses (nothing is written) and
// library errors (the rows not decoded are then zero). A stream cut short decodes to
// full size. The library takes no more memory than the declared frame needs.
void ovraDecodeJpegYUV420spBuffer(unsigned char* data, uint64_t length, unsigned int* width,
                                  unsigned int* height, unsigned int* components,
                                  unsigned char** out);

// Width, height and component count the decoder would give, from the header alone
// (nothing is allocated by the declared size); all 0 for null or empty data, what is not
// a JPEG header, CMYK/YCCK or unknown colour spaces, and sizes below 2 x 2.
void ovraGetJpegImageParam(unsigned char* data, uint64_t length, unsigned int* width,
                           unsigned int* height, unsigned int* components);

// True when the probe takes the stream and the library reads all of it, up to its own
// end-of-image marker, without an error or a warning (entropy-coded data, every scan and
// marker), decoded at 1/8 scale so that only the coefficients are worked out. A stream
// that ends early (even between the scans of a progressive one), holds bytes its frame
// does not account for or damaged data fails; bytes after the end-of-image marker are
// not read. Check the probe's size before calling: a multi-scan stream holds all its
// coefficients, as the decoder does.
bool ovraCheckJpegStream(const unsigned char* data, uint64_t length);
