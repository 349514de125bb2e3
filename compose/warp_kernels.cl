// Warp kernels of both projections. The program text of a projection is its ray
// functions (warp_cylindrical.cl or warp_spherical.cl) followed by this file: for every
// output pixel the ray of its panorama position is projected into the source frame with
// M = K * R^T, and the source is sampled bilinearly with 8-bit fractions.
//
// Arguments of both kernels: source NV21 frame, warped NV21 frame, m0..m7 of M, (m8,
// 1/scale), source size, warped size, box origin (x: row, y: column). An item computes
// its four (luma) or two (chroma) samples side by side in vector lanes.

// A ray with no positive depth in front of the camera is given this depth: its position
// lands far outside the frame and is clamped to the border, never non-finite.
#define MIN_DEPTH 1e-6f

// Source positions x0, y0 and 8-bit fractions dx, dy of the rays (x, y, z).
inline void sourcePosition4(float4 x, float4 y, float4 z, float8 m, float m8, int2 srcSize,
                             int4* x0, int4* y0, int4* dx, int4* dy) {
  float4 fx = m.s0 * x + m.s1 * y + m.s2 * z;
  float4 fy = m.s3 * x + m.s4 * y + m.s5 * z;
  float4 fz = m.s6 * x + m.s7 * y + m8 * z;
  fz = select((float4)(MIN_DEPTH), fz, fz > MIN_DEPTH);
  float4 inv = 1.0f / fz;
  float4 u = fmin((float4)((float)(srcSize.x - 1)), fmax((float4)(0.0f), fx * inv));
  float4 v = fmin((float4)((float)(srcSize.y - 1)), fmax((float4)(0.0f), fy * inv));
  int4 ix = convert_int4(u);
  int4 iy = convert_int4(v);
  int4 fracX = convert_int4((u - convert_float4(ix)) * 256.0f);
  int4 fracY = convert_int4((v - convert_float4(iy)) * 256.0f);
  // Relaxed math may assume finite values; these integer bounds keep every read inside
  // the plane whatever the float path produced.
  *x0 = clamp(ix, 0, srcSize.x - 1);
  *y0 = clamp(iy, 0, srcSize.y - 1);
  *dx = clamp(fracX, 0, 255);
  *dy = clamp(fracY, 0, 255);
}

// Source positions x0, y0 and 8-bit fractions dx, dy of the rays (x, y, z).
inline void sourcePosition2(float2 x, float2 y, float2 z, float8 m, float m8, int2 srcSize,
                             int2* x0, int2* y0, int2* dx, int2* dy) {
  float2 fx = m.s0 * x + m.s1 * y + m.s2 * z;
  float2 fy = m.s3 * x + m.s4 * y + m.s5 * z;
  float2 fz = m.s6 * x + m.s7 * y + m8 * z;
  fz = select((float2)(MIN_DEPTH), fz, fz > MIN_DEPTH);
  float2 inv = 1.0f / fz;
  float2 u = fmin((float2)((float)(srcSize.x - 1)), fmax((float2)(0.0f), fx * inv));
  float2 v = fmin((float2)((float)(srcSize.y - 1)), fmax((float2)(0.0f), fy * inv));
  int2 ix = convert_int2(u);
  int2 iy = convert_int2(v);
  int2 fracX = convert_int2((u - convert_float2(ix)) * 256.0f);
  int2 fracY = convert_int2((v - convert_float2(iy)) * 256.0f);
  // Relaxed math may assume finite values; these integer bounds keep every read inside
  // the plane whatever the float path produced.
  *x0 = clamp(ix, 0, srcSize.x - 1);
  *y0 = clamp(iy, 0, srcSize.y - 1);
  *dx = clamp(fracX, 0, 255);
  *dy = clamp(fracY, 0, 255);
}

// Weights (TL, TR, BL, BR) of fractions dx, dy, summing to 65536.
inline int4 bilinearWeights(int dx, int dy) {
  int br = dx * dy;
  return (int4)(65536 + br - (dx + dy) * 256, dx * 256 - br, dy * 256 - br, br);
}

inline uchar blend(int tl, int tr, int bl, int br, int4 w) {
  return (uchar)((tl * w.x + tr * w.y + bl * w.z + br * w.w + 32768) >> 16);
}

// One item: four consecutive luma pixels of one row.
__kernel void imageWarp(__global uchar* srcImageData, __global uchar* warpedImageData,
                        float8 invTransMatrix, float2 invScale, int2 srcImageSize,
                        int2 warpImageSize, int2 originCoord) {
  int w = (int)get_global_id(0) * 4;
  int h = (int)get_global_id(1);
  if (h > warpImageSize.y - 1 || w > warpImageSize.x - 1) return;
  int srcW = srcImageSize.x;
  float b = (float)(originCoord.x + h) * invScale.s1;
  float4 theta = ((float4)((float)(originCoord.y + w)) + (float4)(0.0f, 1.0f, 2.0f, 3.0f)) * invScale.s1;
  float4 x, y, z;
  panoramaRay4(theta, b, &x, &y, &z);
  int4 x0, y0, dx, dy;
  sourcePosition4(x, y, z, invTransMatrix, invScale.s0, srcImageSize, &x0, &y0, &dx, &dy);
  int4 x1 = min(x0 + 1, srcW - 1);
  int4 y1 = min(y0 + 1, srcImageSize.y - 1);
  int4 top = y0 * srcW, bottom = y1 * srcW;
  uchar4 out;
  out.s0 = blend(srcImageData[x0.s0 + top.s0], srcImageData[x1.s0 + top.s0],
                 srcImageData[x0.s0 + bottom.s0], srcImageData[x1.s0 + bottom.s0],
                 bilinearWeights(dx.s0, dy.s0));
  out.s1 = blend(srcImageData[x0.s1 + top.s1], srcImageData[x1.s1 + top.s1],
                 srcImageData[x0.s1 + bottom.s1], srcImageData[x1.s1 + bottom.s1],
                 bilinearWeights(dx.s1, dy.s1));
  out.s2 = blend(srcImageData[x0.s2 + top.s2], srcImageData[x1.s2 + top.s2],
                 srcImageData[x0.s2 + bottom.s2], srcImageData[x1.s2 + bottom.s2],
                 bilinearWeights(dx.s2, dy.s2));
  out.s3 = blend(srcImageData[x0.s3 + top.s3], srcImageData[x1.s3 + top.s3],
                 srcImageData[x0.s3 + bottom.s3], srcImageData[x1.s3 + bottom.s3],
                 bilinearWeights(dx.s3, dy.s3));
  vstore4(out, 0, warpedImageData + w + h * warpImageSize.x);
}

// V,U of the chroma pair at offset o, its right-hand pair oR and the two pairs one row
// lower (ol, olR), weighted by w: stored at out[0], out[1].
inline uchar2 blendPairs(__global const uchar* src, int o, int oR, int ol, int olR, int4 w) {
  return (uchar2)(blend(src[o], src[oR], src[ol], src[olR], w),
                  blend(src[o + 1], src[oR + 1], src[ol + 1], src[olR + 1], w));
}

// One item: two consecutive V,U pairs (luma columns w and w + 2) of one chroma row.
// The fractions are those of the luma sample.
__kernel void imageWarpUV(__global uchar* srcImageData, __global uchar* warpedImageData,
                          float8 invTransMatrix, float2 invScale, int2 srcImageSize,
                          int2 warpImageSize, int2 originCoord) {
  int w = (int)get_global_id(0) * 4;
  int j = (int)get_global_id(1);
  int h = 2 * j;
  if (h > warpImageSize.y - 1 || w > warpImageSize.x - 1) return;
  int srcW = srcImageSize.x;
  int base = srcW * srcImageSize.y;
  int rows = srcImageSize.y / 2;
  // Pairs beyond the end of the buffer are replaced by its last pair.
  int lastPair = base + rows * srcW - 2;
  float b = (float)(originCoord.x + h) * invScale.s1;
  float2 theta = ((float2)((float)(originCoord.y + w)) + (float2)(0.0f, 2.0f)) * invScale.s1;
  float2 x, y, z;
  panoramaRay2(theta, b, &x, &y, &z);
  int2 x0, y0, dx, dy;
  sourcePosition2(x, y, z, invTransMatrix, invScale.s0, srcImageSize, &x0, &y0, &dx, &dy);
  int2 row = min(y0 / 2, rows - 1);
  int2 lower = min(row + 1, rows - 1);
  int2 col = x0 & ~1;
  int2 o = min(base + row * srcW + col, lastPair);
  int2 ol = min(base + lower * srcW + col, lastPair);
  int2 oR = min(o + 2, lastPair);
  int2 olR = min(ol + 2, lastPair);
  uchar2 first = blendPairs(srcImageData, o.s0, oR.s0, ol.s0, olR.s0, bilinearWeights(dx.s0, dy.s0));
  uchar2 second = blendPairs(srcImageData, o.s1, oR.s1, ol.s1, olR.s1, bilinearWeights(dx.s1, dy.s1));
  vstore4((uchar4)(first, second), 0,
          warpedImageData + warpImageSize.x * warpImageSize.y + j * warpImageSize.x + w);
}
