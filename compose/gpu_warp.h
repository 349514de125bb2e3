// GPU warp of one NV21 key frame onto the panorama surface (cylinder or sphere, by the
// platform's program): kernel objects and the warp itself. Inverse mapping: every warped
// pixel (w, h) shows panorama column trunc(left) + w, row trunc(top) + h of the frame's
// box, sampled from the source with M = K * R^T of its camera and 8-bit bilinear weights.
// The kernels are process-wide; one lock keeps warps (and kernel creation and release)
// from overlapping, since arguments are set on the shared kernel objects.
#pragma once
#include <CL/cl.h>

struct _PanoStitchData;

// Creates "imageWarp" and then "imageWarpUV" from program (kernels still held are
// released first). 0 when both exist, 1 after a log line otherwise.
int initWarpOpenCLKernal(cl_program program);
// Releases the kernels that exist; a second call does nothing.
void releaseWarpOpenCLKernel();

// Warps frame `index` (camera pd->cameras[index], scale pd->warpScale) from src (srcW x
// srcH NV21) into dst (warpW x warpH NV21, warpW a multiple of 4, warpH even), box =
// {top, bottom, left, right} of the frame. src and dst are registered clIonMemAlloc
// buffers, large enough for their frames, mapped for the CPU on entry and on return.
// Unnamed arguments are not read. 0 when the warped frame is in dst; -1 after a log line
// (bad arguments, or a kernel step or the wait for it failed; the kernels stay usable).
int dornImageWarpingOperationSingleG(_PanoStitchData* pd, int index, int warpW, int warpH,
                                     int srcW, int srcH, int, cl_command_queue queue,
                                     unsigned char* src, unsigned char* dst, float*, float*,
                                     float* box, int);
