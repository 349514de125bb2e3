// Warping set-up of the final stitch: the normalising matrix, the size of a warped frame
// and the x position of every warped frame in the panorama, across the 360-degree seam.
// Panorama pixels: a column is an angle of 1/warpScale radian. Touches only its arguments.
#pragma once

struct _PanoStitchData;

// M := inverse of [2/s 0 0; 0 2/s 0; -a/s -b/s 1], s = pixelScale * focal * max(a, b),
// row-major. Always 0.
int dornInitializeWarpingCR(_PanoStitchData* pd, int a, int b, float focal, float* M,
                            float pixelScale);
// warpW, warpH: frame 0's box size, each rounded down to a multiple of 16. offsets[i]:
// trunc(left of box i) - originX, moved one full turn (trunc(warpScale * 2 pi)) right when
// it lies left of the origin or of its predecessor, then taken relative to frame 0.
// boxes[i] = {top, bottom, left, right}. Unnamed arguments are not read. Always 0.
int dornGetWarpedImageSizeCR(_PanoStitchData* pd, int, int, int& warpW, int& warpH, int count,
                             int* offsets, int originX, int, float (*boxes)[4], int&);
