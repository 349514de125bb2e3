// Luma compensation of the current warped frame against the previous one: every luma
// value of the current frame is remapped linearly so that its overlap with the previous
// frame gets the previous frame's mean and standard deviation. Chroma is untouched. Runs
// on the stitching driver's thread before the seam search of the pair.
#pragma once

// prev and cur: NV21 frames w x h (luma stride w); cur lies dx columns right of prev
// (0 <= dx < w), so the overlap is columns dx .. w-1 of prev and 0 .. w-dx-1 of cur. cur
// stays unchanged (with a log line for bad arguments) when the arguments are out of range
// or the current overlap has no usable variance (flat, or statistics not finite).
void dornLocalLumaCompensationV(int w, int h, unsigned char* prev, unsigned char* cur, int dx);
