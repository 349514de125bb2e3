// NV21 chroma rows to and from separate JPEG component rows: pair j of a row is
// (V, U) = (Cr sample j, Cb sample j). Any count >= 0, any alignment; rows do not overlap.
#pragma once

void chromaSplitCR(const unsigned char* vu, int pairs, unsigned char* cr, unsigned char* cb);
void chromaSplitV(const unsigned char* vu, int pairs, unsigned char* cr, unsigned char* cb);

void chromaMergeCR(const unsigned char* cr, const unsigned char* cb, int pairs, unsigned char* vu);
void chromaMergeV(const unsigned char* cr, const unsigned char* cb, int pairs, unsigned char* vu);
