// Records, enumerations, status values, request flags and callback types that cross
// the boundary of libovraPanorama.so. Camera software passes several of these records
// by value, so field order, widths and sizes are part of the binary interface:
// pointers 8 bytes, integers and floats 4 bytes, each member at its natural alignment.
#pragma once
#include <stdint.h>

// Marks the exported classes; everything else in the library is hidden.
#if defined(__GNUC__)
#define OVRA_EXPORT __attribute__((visibility("default")))
#else
#define OVRA_EXPORT
#endif

namespace OVRA {

// Size of an image. A plane stride of 0 means "not given"; OVRA::Scrubber fills it.
struct _ImageDimension {
  uint32_t nWidth;         // pixels
  uint32_t nHeight;        // rows
  uint32_t nStride;        // default row stride, used only to fill strides not given
  uint32_t nStrides[3];    // row stride in bytes of planes 0, 1 and 2
  uint32_t nPlanePadding;  // bytes between the end of plane 0 and the chroma plane
  uint32_t nReserved;      // not read
};

// Fixed 32-bit type so that every value is representable; only 1 is tracked.
enum ColorFormat : uint32_t {
  // Luma plane of nHeight rows, then nHeight/2 rows of interleaved V,U pairs.
  OVRA_COLORFORMAT_YUV_NV21 = 1,
};

// An image handed in by pointer; the library reads these three members only.
struct _Image {
  void* pPtr;  // first byte of plane 0; further planes follow in the same buffer
  _ImageDimension sDim;
  ColorFormat clrFormat;
};

// Given to OVRA::Context::newInstance and kept; no behaviour depends on it.
enum OperationMode : int32_t {};

struct TrackingConfiguration {
  _ImageDimension sDim;  // viewfinder frames; plane strides filled before use
  ColorFormat clrFormat;  // only OVRA_COLORFORMAT_YUV_NV21
  float cameraFOV;
};

struct TrackingInput {
  _Image* pImage;  // the viewfinder frame; may be null in a request with a flag
  int32_t rotation;  // 0, 90, 180 or 270 degrees
  uint32_t flags;    // OVRA_PANO_FLAG_*
};

struct TrackingOutput {
  int32_t isKeyFrame;  // 1 when a key frame is due at the current position
  int32_t x;           // camera position in viewfinder pixels since the sweep started
  int32_t y;
  int32_t speed;      // movement since the previous tracked frame
  int32_t direction;  // OVRA_PANO_DIRECTION_*
};

enum PanoProjection : int32_t {
  OVRA_PANO_PROJECTION_SPHERICAL = 0,
  OVRA_PANO_PROJECTION_CYLINDRICAL = 1,
};

struct StitchingConfiguration {
  _ImageDimension sDim;  // only nWidth, nHeight: the pixels of key-frame positions
  float fCameraFocalLength;  // at least 0
  float fCameraPixelSize;    // at least 0
  int32_t projection;        // 1 cylindrical, any other value spherical
};

enum KeyFrameType : uint32_t {
  OVRA_KEYFRAMETYPE_RAW = 0,
  OVRA_KEYFRAMETYPE_JPEG = 1,
};

struct _KeyFrameJPEG {
  unsigned char* pData;
  uint32_t size;  // bytes
};

struct _KeyFrame {
  union {
    _Image* pKeyFrameRaw;  // NV21 frame
    _KeyFrameJPEG* pKeyFrameJPEG;
  } u;
  KeyFrameType type;  // 2 and above are refused
  int32_t rotation;   // 0, 90, 180 or 270 degrees
};

struct StitchingInput {
  _KeyFrame* pImage;  // may be null in a request that carries a flag
  int32_t x;          // key-frame position in viewfinder pixels, as tracking reported
  int32_t y;
  uint32_t flags;     // OVRA_PANO_FLAG_*
  int32_t direction;  // OVRA_PANO_DIRECTION_*
};

// A stitching request yields nothing but its status.
struct StitchingOutput {};

// Result callbacks, run on the instance's worker thread: status, outputs, the
// pUserData of newInstance and the pRequestData of Run_Async. The result is ignored.
typedef int (*TrackingCallback)(int status, TrackingOutput output, void* pUserData,
                                void* pRequestData);
typedef int (*StitchingCallback)(int status, StitchingOutput output, void* pUserData,
                                 void* pRequestData);

// Request flags. Bits 0 and 1 skip the input checks; only the exact values act.
enum PanoFlag : uint32_t {
  OVRA_PANO_FLAG_RESET = 1,       // stop the sweep / discard the panorama in the making
  OVRA_PANO_FLAG_LAST_FRAME = 2,  // stop the sweep / produce the panorama
};

enum PanoDirection : int32_t {
  OVRA_PANO_DIRECTION_UNKNOWN = -1,
  OVRA_PANO_DIRECTION_HORIZONTAL = 0,
  OVRA_PANO_DIRECTION_VERTICAL = 1,
};

// Status of every request, fetch and callback: 0 success, failures have top nibble F.
enum Status : int32_t {
  OVRA_SUCCESS = 0x00000000,
  OVRA_ERROR_INTERNAL = static_cast<int32_t>(0xF0000001u),
  OVRA_ERROR_RESOURCE = static_cast<int32_t>(0xF0000002u),
  OVRA_ERROR_INVALID_PARAM = static_cast<int32_t>(0xF0000003u),
  OVRA_ERROR_UNSUPPORTED = static_cast<int32_t>(0xF0000004u),
  OVRA_ERROR_NO_CALLBACK = static_cast<int32_t>(0xF0000005u),
  OVRA_ERROR_ENGINE = static_cast<int32_t>(0xF0000006u),
  OVRA_ERROR_PANO_HANDLE_NOT_READY = static_cast<int32_t>(0xF0010001u),
  OVRA_ERROR_PANO_QUEUE_FULL = static_cast<int32_t>(0xF0010002u),
  OVRA_ERROR_PANO_FRAME_LIMIT = static_cast<int32_t>(0xF0010003u),
  OVRA_ERROR_PANO_ENGINE_2 = static_cast<int32_t>(0xF0010004u),
  OVRA_ERROR_PANO_DIRECTION = static_cast<int32_t>(0xF0010005u),
  OVRA_ERROR_PANO_NO_RESULT = static_cast<int32_t>(0xF0010006u),
  OVRA_ERROR_PANO_ENGINE_6 = static_cast<int32_t>(0xF0010007u),
};

}  // namespace OVRA
