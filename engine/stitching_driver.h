// Stitching driver: turns the placed key frames of a sweep into one panorama JPEG without
// ever holding the panorama. Frames are walked left to right keeping only the previous
// and the current warped frame: colour correction, GPU warp, luma compensation against
// the previous frame, seam, blending across it, the previous frame's pixels left of the
// seam; then the strip the next frame does not cover is turned by 90 degrees and streamed
// as JPEG lines, so the JPEG holds the panorama on its side (width = warped frame height).
// While the driver works on frame i, a reader thread colour-corrects and warps frame i+1
// and a decode thread decodes frame i+2 (frame 0 the driver does itself); a writer thread
// encodes strip i while the driver goes on. At most one of each exists; the driver waits
// for one by polling its busy flag under its mutex every 1 ms and then joins it.
#pragma once

struct _PanoStitchData;

// The JPEG (malloc'd; the caller frees it) and its length in size, or null. n frames
// (it becomes 1 when only key frame 0's own JPEG could be returned). panoW, originX and
// originY are not read.
unsigned char* dornPanoramaStitching(_PanoStitchData* pd, int& n, int zslW, int zslH, int C,
                                     int warpW, int warpH, int panoW, int panoH, int originX,
                                     int originY, int& size, int projection);
void* readImageFileM(void* record);
void* writeImageFileM(void* record);
