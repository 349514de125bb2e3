// The two code tables, entry by entry, and the codes outside them.
#include "api/ovra_status_codes.h"

#include <gtest/gtest.h>

#include "ovra/ovraTypes.h"

namespace {

using namespace OVRA;

int expectedShared(int code) {
  switch (code) {
    case 0: return OVRA_SUCCESS;
    case 1: return OVRA_ERROR_PANO_FRAME_LIMIT;
    case 2: return OVRA_ERROR_PANO_ENGINE_2;
    case 3: return OVRA_ERROR_PANO_DIRECTION;
    case 6: return OVRA_ERROR_PANO_ENGINE_6;
    case 16: case 17: case 18: return OVRA_ERROR_RESOURCE;
    case 32: return OVRA_ERROR_ENGINE;
    default: return OVRA_ERROR_INTERNAL;
  }
}

TEST(StatusCodes, EveryEntryOfBothTables) {
  for (int code = 0; code <= 32; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ovraTrackingStatusFromCode(code), code == 5 ? OVRA_ERROR_INTERNAL : expectedShared(code));
    EXPECT_EQ(ovraStitchingStatusFromCode(code),
              code == 5 ? OVRA_ERROR_UNSUPPORTED : expectedShared(code));
  }
  EXPECT_EQ(ovraTrackingStatusFromCode(5), static_cast<int>(0xF0000001u));
  EXPECT_EQ(ovraStitchingStatusFromCode(5), static_cast<int>(0xF0000004u));
}

TEST(StatusCodes, CodesOutsideTheTableAreInternal) {
  for (int code : {-1, 33, 256, -2147483647 - 1, 2147483647}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ovraTrackingStatusFromCode(code), OVRA_ERROR_INTERNAL);
    EXPECT_EQ(ovraStitchingStatusFromCode(code), OVRA_ERROR_INTERNAL);
  }
}

}  // namespace
