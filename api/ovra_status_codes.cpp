// The two code tables of the instances.
#include "api/ovra_status_codes.h"

#include <cstdint>

#include "ovra/ovraTypes.h"

namespace {

using namespace OVRA;

constexpr int kTableSize = 33;

// Index = handle-layer code. Built from the shared entries; code 5 is set per kind.
struct CodeTable {
  int status[kTableSize];
};

constexpr CodeTable makeTable(int codeFive) {
  CodeTable t{};
  for (int i = 0; i < kTableSize; ++i) t.status[i] = OVRA_ERROR_INTERNAL;
  t.status[0] = OVRA_SUCCESS;
  t.status[1] = OVRA_ERROR_PANO_FRAME_LIMIT;
  t.status[2] = OVRA_ERROR_PANO_ENGINE_2;
  t.status[3] = OVRA_ERROR_PANO_DIRECTION;
  t.status[5] = codeFive;
  t.status[6] = OVRA_ERROR_PANO_ENGINE_6;
  t.status[16] = OVRA_ERROR_RESOURCE;
  t.status[17] = OVRA_ERROR_RESOURCE;
  t.status[18] = OVRA_ERROR_RESOURCE;
  t.status[32] = OVRA_ERROR_ENGINE;
  return t;
}

constexpr CodeTable kTrackingTable = makeTable(OVRA_ERROR_INTERNAL);
constexpr CodeTable kStitchingTable = makeTable(OVRA_ERROR_UNSUPPORTED);

int lookup(const CodeTable& table, int code) {
  uint32_t index = static_cast<uint32_t>(code);
  return index < kTableSize ? table.status[index] : OVRA_ERROR_INTERNAL;
}

}  // namespace

int ovraTrackingStatusFromCode(int code) { return lookup(kTrackingTable, code); }

int ovraStitchingStatusFromCode(int code) { return lookup(kStitchingTable, code); }
