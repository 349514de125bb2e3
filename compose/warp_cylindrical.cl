// Rays of the warp onto the cylinder: a panorama column is an angle around the axis, a row
// a height. Followed by warp_kernels.cl, which projects them into the key frame.
// native_sin/native_cos: the device's fast forms, which the relaxed-math build allows for
// sincos anyway; against the reference a sample moves by a small fraction of its 1/256
// step (see the warp tests for the measured levels).

// Rays (x, y, z) of the panorama points at angles theta, height b.
inline void panoramaRay4(float4 theta, float b, float4* x, float4* y, float4* z) {
  *x = native_sin(theta);
  *y = (float4)(b);
  *z = native_cos(theta);
}

inline void panoramaRay2(float2 theta, float b, float2* x, float2* y, float2* z) {
  *x = native_sin(theta);
  *y = (float2)(b);
  *z = native_cos(theta);
}
