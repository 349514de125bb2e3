// Inverse warp of an NV21 key frame onto the cylinder. For every output pixel the ray of
// its panorama position (column: angle, row: height) is projected into the source frame
// with M = K * R^T, and the source is sampled bilinearly with 8-bit fractions.
// warp_spherical.cl is the same program except for panoramaRay; keep the two in step.
//
// Arguments of both kernels: source NV21 frame, warped NV21 frame, m0..m7 of M, (m8,
// 1/scale), source size, warped size, box origin (x: row, y: column).

// A ray with no positive depth in front of the camera is given this depth: its position
// lands far outside the frame and is clamped to the border, never non-finite.
#define MIN_DEPTH 1e-6f

inline float3 panoramaRay(float theta, float b) {
  return (float3)(sin(theta), b, cos(theta));
}

// (x0, y0, dx, dy): integer source position and 8-bit fractions of a ray.
inline int4 sourcePosition(float3 r, float8 m, float m8, int2 srcSize) {
  float fx = m.s0 * r.x + m.s1 * r.y + m.s2 * r.z;
  float fy = m.s3 * r.x + m.s4 * r.y + m.s5 * r.z;
  float fz = m.s6 * r.x + m.s7 * r.y + m8 * r.z;
  fz = fz > MIN_DEPTH ? fz : MIN_DEPTH;
  float inv = 1.0f / fz;
  float u = fmin((float)(srcSize.x - 1), fmax(0.0f, fx * inv));
  float v = fmin((float)(srcSize.y - 1), fmax(0.0f, fy * inv));
  int x0 = (int)u;
  int y0 = (int)v;
  int dx = (int)((u - (float)x0) * 256.0f);
  int dy = (int)((v - (float)y0) * 256.0f);
  // Relaxed math may assume finite values; these integer bounds keep every read inside
  // the plane whatever the float path produced.
  return (int4)(clamp(x0, 0, srcSize.x - 1), clamp(y0, 0, srcSize.y - 1), clamp(dx, 0, 255),
                clamp(dy, 0, 255));
}

// Weights (TL, TR, BL, BR), summing to 65536.
inline int4 bilinearWeights(int dx, int dy) {
  int br = dx * dy;
  return (int4)(65536 + br - (dx + dy) * 256, dx * 256 - br, dy * 256 - br, br);
}

inline int blend(int tl, int tr, int bl, int br, int4 w) {
  return (tl * w.x + tr * w.y + bl * w.z + br * w.w + 32768) >> 16;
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
  int out[4];
  for (int q = 0; q < 4; ++q) {
    float theta = ((float)(originCoord.y + w) + (float)q) * invScale.s1;
    int4 p = sourcePosition(panoramaRay(theta, b), invTransMatrix, invScale.s0, srcImageSize);
    int x1 = min(p.x + 1, srcW - 1);
    int y1 = min(p.y + 1, srcImageSize.y - 1);
    out[q] = blend(srcImageData[p.x + p.y * srcW], srcImageData[x1 + p.y * srcW],
                   srcImageData[p.x + y1 * srcW], srcImageData[x1 + y1 * srcW],
                   bilinearWeights(p.z, p.w));
  }
  vstore4(convert_uchar4((int4)(out[0], out[1], out[2], out[3])), 0,
          warpedImageData + w + h * warpImageSize.x);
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
  int out[4];
  for (int q = 0; q < 2; ++q) {
    float theta = ((float)(originCoord.y + w) + (float)(2 * q)) * invScale.s1;
    int4 p = sourcePosition(panoramaRay(theta, b), invTransMatrix, invScale.s0, srcImageSize);
    int4 wt = bilinearWeights(p.z, p.w);
    int row = min(p.y / 2, rows - 1);
    int lower = min(row + 1, rows - 1);
    int col = p.x & ~1;
    int o = min(base + row * srcW + col, lastPair);
    int ol = min(base + lower * srcW + col, lastPair);
    int oR = min(o + 2, lastPair);
    int olR = min(ol + 2, lastPair);
    out[2 * q] = blend(srcImageData[o], srcImageData[oR], srcImageData[ol], srcImageData[olR], wt);
    out[2 * q + 1] = blend(srcImageData[o + 1], srcImageData[oR + 1], srcImageData[ol + 1],
                           srcImageData[olR + 1], wt);
  }
  vstore4(convert_uchar4((int4)(out[0], out[1], out[2], out[3])), 0,
          warpedImageData + warpImageSize.x * warpImageSize.y + j * warpImageSize.x + w);
}
