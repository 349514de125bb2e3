// Rays of the warp onto the sphere: a panorama column is an azimuth, a row a polar angle
// from pi down. Followed by warp_kernels.cl, which projects them into the key frame.
// native_sin/native_cos per lane as on the cylinder; the polar angle is one per item.

// Rays (x, y, z) of the panorama points at azimuths theta, polar angle pi - b.
inline void panoramaRay4(float4 theta, float b, float4* x, float4* y, float4* z) {
  const float p = 3.14159265358979f;
  float phi = p - b;
  float s = sin(phi);
  *x = s * native_sin(theta);
  *y = (float4)(cos(phi));
  *z = s * native_cos(theta);
}

inline void panoramaRay2(float2 theta, float b, float2* x, float2* y, float2* z) {
  const float p = 3.14159265358979f;
  float phi = p - b;
  float s = sin(phi);
  *x = s * native_sin(theta);
  *y = (float2)(cos(phi));
  *z = s * native_cos(theta);
}
