// Stitching set-up of the final stitch, once the registration thread has ended: the
// bundle-adjustment step places every frame in the panorama, and from the frame boxes
// follow the panorama's origin and size, the warp's normalising matrix, the warped frame
// size and the x position of every warped frame.
#pragma once
#include "registration/dornImageRegisterCR.h"

struct _PanoStitchData;

// registration: the dornImageRegister of the sweep. n: stored frames on entry, frames
// kept on return (1 when none is left: then nothing else is computed). direction is not
// read. 0, or the bundle adjustment's error.
int dornPanoramaStitchingInit(_PanoStitchData* pd, void* registration, int& n,
                              ENUM_CAM_MOVE_DIRECTION direction, int width, int height,
                              int& originX, int& originY, int& panoW, int& panoH, int& warpW,
                              int& warpH);
// Panorama origin and size from frame 0's box and the common box {top, bottom, left,
// right}: originX/Y the ceilings of frame 0's left/top, panoW the common width, panoH the
// common height rounded down to a multiple of 16.
void dornPanoramaExtent(const float* box0, const float* common, int& originX, int& originY,
                        int& panoW, int& panoH);
