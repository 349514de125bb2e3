// The two code tables of the instances.
#include "api/ovra_status_codes.h"

#include <cstdint>

#include "api/ovraLLPanorama_api.h"
#include "ovra/ovraTypes.h"

namespace {

using namespace OVRA;

// Highest code, kPanoCodeEngineFailed (32), plus one. A new code above 32 needs a larger size
// here, or its entry in makeTable falls outside the array and the constexpr tables no longer
// compile.
constexpr int kTableSize = 33;

// Index = handle-layer code. Built from the shared entries; code 5 is set per kind.
struct CodeTable {
  int status[kTableSize];
};

constexpr CodeTable makeTable(int codeFive) {
  CodeTable t{};
  // Runs before the entries below so that a code without one, such as 4 or 19, reads as an
  // internal error and not as the zero left by t{}.
  for (int i = 0; i < kTableSize; ++i) t.status[i] = OVRA_ERROR_INTERNAL;
  t.status[kPanoCodeOk] = OVRA_SUCCESS;
  t.status[kPanoCodeSweepEnded] = OVRA_ERROR_PANO_FRAME_LIMIT;
  t.status[kPanoCodeStitchFailed] = OVRA_ERROR_PANO_ENGINE_2;
  t.status[kPanoCodeAgainstDirection] = OVRA_ERROR_PANO_DIRECTION;
  t.status[kPanoCodeBadFrame] = codeFive;
  t.status[kPanoCodeOutOfSequence] = OVRA_ERROR_PANO_ENGINE_6;
  t.status[kPanoCodeNoPanorama] = OVRA_ERROR_RESOURCE;
  t.status[kPanoCodeNoBuffers] = OVRA_ERROR_RESOURCE;
  t.status[18] = OVRA_ERROR_RESOURCE;  // no code of its own
  t.status[kPanoCodeEngineFailed] = OVRA_ERROR_ENGINE;
  return t;
}

constexpr CodeTable kTrackingTable = makeTable(OVRA_ERROR_INTERNAL);
constexpr CodeTable kStitchingTable = makeTable(OVRA_ERROR_UNSUPPORTED);

int lookup(const CodeTable& table, int code) {
  // The cast lets one comparison cover both ends: -1 becomes 4294967295, fails the bound test and
  // gives OVRA_ERROR_INTERNAL.
  uint32_t index = static_cast<uint32_t>(code);
  return index < kTableSize ? table.status[index] : OVRA_ERROR_INTERNAL;
}

}  // namespace

int ovraTrackingStatusFromCode(int code) { return lookup(kTrackingTable, code); }

int ovraStitchingStatusFromCode(int code) { return lookup(kStitchingTable, code); }
