// Rays of the warp onto the cylinder: a panorama column is an angle around the axis, a row
// a height. Followed by warp_kernels.cl, which projects them into the key frame.

// Rays (x, y, z) of the panorama points at angles theta, height b.
inline void panoramaRay4(float4 theta, float b, float4* x, float4* y, float4* z) {
  float4 c;
  *x = sincos(theta, &c);
  *y = (float4)(b);
  *z = c;
}

inline void panoramaRay2(float2 theta, float b, float2* x, float2* y, float2* z) {
  float2 c;
  *x = sincos(theta, &c);
  *y = (float2)(b);
  *z = c;
}
