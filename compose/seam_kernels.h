// Row kernels of the seam search: the chroma-energy row and one row of the dynamic
// programme (energies, cost update and 2-bit back pointers). Curvature terms
// k(m, f, p) = (m + p - 2f)^2 / (floor((p - m)^2 / 4) + 1)^3 are taken as exact integers
// over a single-precision cube and an exact single-precision quotient, summed in a fixed
// order, so both versions agree bit for bit.
#pragma once
#include <cstdint>

// Chroma row rho of both frames: a and b point at pair 0 of the overlap in that row (A
// already moved to the pair facing B's column 0); rows rho - 1 and rho + 1 lie stride
// bytes before and after. Writes c[1 .. pairs-2] and copies the ends (pairs >= 3).
void seamChromaRowCR(const uint8_t* a, const uint8_t* b, int stride, int pairs, uint32_t* c);
void seamChromaRowV(const uint8_t* a, const uint8_t* b, int stride, int pairs, uint32_t* c);
// Pairs [j0, j1) of the row (1 <= j0, j1 <= pairs - 1); the tail of the vector version.
void seamChromaSpanCR(const uint8_t* a, const uint8_t* b, int stride, int j0, int j1,
                      uint32_t* c);

struct SeamRow {
  const uint8_t* a = nullptr;   // luma row r of A at overlap column 0
  const uint8_t* b = nullptr;   // luma row r of B
  int stride = 0;               // bytes between luma rows
  bool vertical = false;        // rows r - 1 and r + 1 take part (0 < r < h - 1)
  int width = 0;                // overlap columns, >= 5
  bool oddWidth = false;        // pixel x takes chroma pair (x + 1) >> 1, else x >> 1
  const uint32_t* chroma = nullptr;  // chroma-energy row in force
  const uint32_t* below = nullptr;   // costs of the row below
  uint32_t* cost = nullptr;          // costs of this row
  uint8_t* back = nullptr;           // (width + 3) >> 2 bytes of 2-bit codes
};
// The whole row, border columns included. Costs add modulo 2^32.
void seamCostRowCR(const SeamRow& row);
void seamCostRowV(const SeamRow& row);
// Interior columns [x0, x1) (1 <= x0, x1 <= width - 1); the head and tail of the vector
// version. Writes their codes into back without touching other columns' bits.
void seamCostSpanCR(const SeamRow& row, int x0, int x1);
// Border columns 0 and width - 1: cost of the column below + 0x2FFFF, pointing inward.
void seamCostBordersCR(const SeamRow& row);

// The same row in two halves, so that the energies of many rows can be computed apart
// from (and ahead of) the programme, which must run row after row.
// Energies of the interior columns into e[1 .. width-2]; reads a, b, stride, vertical,
// width, oddWidth and chroma only.
void seamEnergyRowCR(const SeamRow& row, uint32_t* e);
void seamEnergyRowV(const SeamRow& row, uint32_t* e);
// Costs and codes of the row from those energies (border columns included): together
// with seamEnergyRow exactly what seamCostRow gives. Reads width, below; writes cost, back.
void seamProgrammeRowCR(const uint32_t* e, const SeamRow& row);
void seamProgrammeRowV(const uint32_t* e, const SeamRow& row);
// Interior columns [x0, x1) of either half; the heads and tails of the vector versions.
void seamEnergySpanCR(const SeamRow& row, int x0, int x1, uint32_t* e);
void seamProgrammeSpanCR(const uint32_t* e, const SeamRow& row, int x0, int x1);
