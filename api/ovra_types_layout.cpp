// Compile-time checks of the public records' layout: callers pass them by value, so a
// moved field or a changed size breaks every camera application built against us.
#include <cstddef>

#include "ovra/ovraTypes.h"

namespace {

using namespace OVRA;

// The offsets below count 8 bytes for a pointer; with 4-byte pointers sDim in _Image could not be
// expected at 8.
static_assert(sizeof(void*) == 8, "the interface is laid out for 64-bit pointers");

// Eight 4-byte words. This record is embedded in _Image and both configurations, so growing it
// would also move the fields that follow it there.
static_assert(sizeof(_ImageDimension) == 32, "_ImageDimension size");
static_assert(offsetof(_ImageDimension, nWidth) == 0, "nWidth");
static_assert(offsetof(_ImageDimension, nHeight) == 4, "nHeight");
static_assert(offsetof(_ImageDimension, nStride) == 8, "nStride");
// Three 4-byte strides fill bytes 12 to 23, which puts nPlanePadding at 24.
static_assert(offsetof(_ImageDimension, nStrides) == 12, "nStrides");
static_assert(offsetof(_ImageDimension, nPlanePadding) == 24, "nPlanePadding");
static_assert(offsetof(_ImageDimension, nReserved) == 28, "nReserved");

// The enumerations are stored inside the records, so a wider underlying type would shift what
// follows: an 8-byte ColorFormat would push cameraFOV from 36 to 40.
static_assert(sizeof(ColorFormat) == 4 && sizeof(OperationMode) == 4, "32-bit enumerations");
static_assert(sizeof(KeyFrameType) == 4, "32-bit enumeration");
static_assert(offsetof(_Image, pPtr) == 0, "pPtr");
static_assert(offsetof(_Image, sDim) == 8, "sDim");
// 8 bytes of pointer plus the 32 of sDim give 40.
static_assert(offsetof(_Image, clrFormat) == 40, "clrFormat");

// 32 for sDim plus two 4-byte fields, with no padding between or after them.
static_assert(sizeof(TrackingConfiguration) == 40, "TrackingConfiguration size");
static_assert(offsetof(TrackingConfiguration, sDim) == 0, "sDim");
static_assert(offsetof(TrackingConfiguration, clrFormat) == 32, "clrFormat");
static_assert(offsetof(TrackingConfiguration, cameraFOV) == 36, "cameraFOV");

// An 8-byte pointer and two 4-byte fields; the total is a multiple of 8, so no tail padding is
// added.
static_assert(sizeof(TrackingInput) == 16, "TrackingInput size");
static_assert(offsetof(TrackingInput, pImage) == 0, "pImage");
static_assert(offsetof(TrackingInput, rotation) == 8, "rotation");
static_assert(offsetof(TrackingInput, flags) == 12, "flags");

// Five 4-byte fields and no pointer. An 8-byte member would raise the alignment to 8 and the size
// could no longer be 20.
static_assert(sizeof(TrackingOutput) == 20, "TrackingOutput size");
static_assert(offsetof(TrackingOutput, isKeyFrame) == 0, "isKeyFrame");
static_assert(offsetof(TrackingOutput, x) == 4, "x");
static_assert(offsetof(TrackingOutput, y) == 8, "y");
static_assert(offsetof(TrackingOutput, speed) == 12, "speed");
static_assert(offsetof(TrackingOutput, direction) == 16, "direction");

// 32 for sDim plus three 4-byte fields. 44 is not a multiple of 8, so this record too must stay
// free of 8-byte aligned members.
static_assert(sizeof(StitchingConfiguration) == 44, "StitchingConfiguration size");
static_assert(offsetof(StitchingConfiguration, sDim) == 0, "sDim");
static_assert(offsetof(StitchingConfiguration, fCameraFocalLength) == 32, "focal length");
static_assert(offsetof(StitchingConfiguration, fCameraPixelSize) == 36, "pixel size");
static_assert(offsetof(StitchingConfiguration, projection) == 40, "projection");

// The pointer takes 8 bytes and the four 4-byte fields after it 16, which makes 24 without
// padding.
static_assert(sizeof(StitchingInput) == 24, "StitchingInput size");
static_assert(offsetof(StitchingInput, pImage) == 0, "pImage");
static_assert(offsetof(StitchingInput, x) == 8, "x");
static_assert(offsetof(StitchingInput, y) == 12, "y");
static_assert(offsetof(StitchingInput, flags) == 16, "flags");
static_assert(offsetof(StitchingInput, direction) == 20, "direction");

static_assert(sizeof(_KeyFrame) == 16, "_KeyFrame size");
static_assert(offsetof(_KeyFrame, u) == 0, "u");
static_assert(offsetof(_KeyFrame, type) == 8, "type");
static_assert(offsetof(_KeyFrame, rotation) == 12, "rotation");

static_assert(offsetof(_KeyFrameJPEG, pData) == 0, "pData");
static_assert(offsetof(_KeyFrameJPEG, size) == 8, "size");

// The literal does not fit a signed 32-bit int, so it is cast before comparing: 0xF0000001 becomes
// -268435455. Status values like this one are therefore negative as int.
static_assert(OVRA_ERROR_INTERNAL == static_cast<int>(0xF0000001u), "status values are 32-bit");
static_assert(OVRA_ERROR_PANO_ENGINE_6 == static_cast<int>(0xF0010007u), "status values are 32-bit");

}  // namespace
