// Blob-descriptor tracker: reference frame, ratio-tested tree matches, track-id bookkeeping
// and the median displacement of at most 11 selected matches.
#include "tracking/BlurdTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "platform/host/android_log.h"
#include "platform/blob/blob_descriptor.h"
#include "platform/util/c_buffer.h"
#include "platform/blob/kdtree.h"
#include "platform/util/log_tags.h"
#include "tracking/blurd_kernels.h"
#include "tracking/blurd_match.h"

namespace {

constexpr int kMaxFeatures = 100;
constexpr int kMaxMedian = 11;
constexpr int kKeypointBytes = 24;
constexpr int kDescBytes = 128;

using ovramem::CBuffer;
using ovramem::callocArray;

float squaredNorm(const float* d) { return blurdSquaredNormV(d); }
float squaredDistance(const float* a, const float* b) { return blurdSquaredDistanceV(a, b); }

// Inverse norm and byte row of one feature; false when its descriptor is all zero (the
// zeroed outputs are left as they are and the feature takes no part in matching).
bool prepareDescriptor(const BlurDTracker_feature& f, float* invNorm, unsigned char* row) {
  const float s = squaredNorm(f.descriptor);
  if (s == 0.0f) return false;
  *invNorm = static_cast<float>(1.0 / std::sqrt(static_cast<double>(s)));
  for (int i = 0; i < kDescBytes; ++i) row[i] = static_cast<unsigned char>(f.descriptor[i]);
  return true;
}

void destroyTree(BlurDTracker_data* data) {
  if (data->kdTree != nullptr) kelKDTreeDestroy128u8f32(static_cast<KelKDTree*>(data->kdTree));
  data->kdTree = nullptr;
}

void releaseReference(BlurDTracker_data* data) {
  destroyTree(data);
  free(data->refFeatures);
  free(data->refInvNorms);
  free(data->refDescriptors);
  data->refFeatures = nullptr;
  data->refInvNorms = nullptr;
  data->refDescriptors = nullptr;
}

// A move that fewer than two of the selected matches, or no majority of them, agree with
// comes from chance matches (a view that jumped beyond the search gate, repeated texture)
// and must not move the position: such a frame is treated as unmatched. The tolerance
// grows with the motion because a turning camera spreads the displacements over the frame.
bool moveHasSupport(const float* dx, const float* dy, int n, float mx, float my) {
  const float tol = 2.0f + 0.1f * std::max(std::fabs(mx), std::fabs(my));
  int agree = 0;
  for (int i = 0; i < n; ++i) agree += std::fabs(dx[i] - mx) <= tol && std::fabs(dy[i] - my) <= tol;
  return agree >= 2 && 2 * agree > n;
}

int ambiguityKey(const BlurDTracker_feature& f) {
  return static_cast<int>(std::fmaf(f.x, 10000.0f, f.y));
}

}  // namespace

BlurDTracker_data* BlurDTracker_CreateTrack(int mode) {
  auto* data = static_cast<BlurDTracker_data*>(calloc(1, sizeof(BlurDTracker_data)));
  if (data == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "BlurDTracker_CreateTrack Memory allocation failed");
    return nullptr;
  }
  data->mode = mode;
  return data;
}

void BlurDTracker_ReleaseTrack(BlurDTracker_data** data) {
  if (data == nullptr || *data == nullptr) return;
  BlurDTracker_data* d = *data;
  releaseReference(d);
  free(d->lastFeatures);
  free(d);
  ovraBlobDescriptorTrimC();  // the blob layer's kept frame memory goes with the tracker
}

int blurD_features(unsigned char* image, int width, int height, int stride,
                   BlurDTracker_feature** features, int* count, int mode, int maxCount,
                   BlurDTracker_DspFunc&) {
  if (maxCount < 1) maxCount = 1;
  static_assert(sizeof(BlobKeypoint) == kKeypointBytes, "keypoints are read as 24-byte records");
  auto keypoints = callocArray<BlobKeypoint>(static_cast<size_t>(maxCount));
  auto descriptors = callocArray<unsigned char>(static_cast<size_t>(maxCount) * kDescBytes);
  if (!keypoints || !descriptors) return 1;
  if (mode == 2)
    __android_log_print(ANDROID_LOG_ERROR, kOvraLogTag,
                        "BlurD DSP Handle acquisition failed. Falling back to NEON version");
  ovramem::Owned<OvraBlobDescriptor, ovraBlobDescriptorReleaseC> owner(
      ovraBlobDescriptorInitC(width, height, stride));
  if (!owner) return 2;
  OvraBlobDescriptor* handle = owner.get();
  int found = 0;
  ovraBlobDescriptorFeaturesC(handle, image, maxCount, keypoints.get(), descriptors.get(), &found);
  if (found < 1) {
    *count = found;
    return 3;
  }
  found = std::min(found, maxCount);  // never trust a count beyond the buffers we gave
  auto out = callocArray<BlurDTracker_feature>(static_cast<size_t>(found));
  if (!out) return 1;
  for (int i = 0; i < found; ++i) {
    float xy[2];  // the first two floats of a keypoint are its x and y
    memcpy(xy, &keypoints[i], sizeof xy);
    out[i].x = xy[0];
    out[i].y = xy[1];
    const unsigned char* d = descriptors.get() + static_cast<size_t>(i) * kDescBytes;
    for (int j = 0; j < kDescBytes; ++j) out[i].descriptor[j] = static_cast<float>(d[j]);
  }
  *features = out.release();
  *count = found;
  return 0;
}

int blurDInstallFeatures(BlurDTracker_feature* features, int count, BlurDTracker_data* data,
                         BlurDTreeCreate createTree) {
  CBuffer<BlurDTracker_feature> feats(features);
  data->refCount = count;
  auto invNorms = callocArray<float>(static_cast<size_t>(count));
  auto rows = callocArray<unsigned char>(static_cast<size_t>(count) * kDescBytes);
  if (!invNorms || !rows) {
    data->refCount = 0;  // the old reference no longer matches the new count: start over
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    feats[i].trackId = -1;
    prepareDescriptor(feats[i], &invNorms[i], &rows[static_cast<size_t>(i) * kDescBytes]);
  }
  KelKDTree* tree = nullptr;
  if (createTree(1, rows.get(), invNorms.get(), count, &tree) != 0 || tree == nullptr) {
    // The old reference and its tree are intact, but this frame was meant to replace it:
    // no reference, so that the next frame initialises again.
    data->refCount = 0;
    return 1;
  }
  releaseReference(data);
  data->kdTree = tree;
  data->refFeatures = feats.release();
  data->refInvNorms = invNorms.release();
  data->refDescriptors = rows.release();
  data->nextTrackId = 0;
  data->offsetX = 0.0f;
  data->offsetY = 0.0f;
  return 0;
}

int BlurDTracker_InitTrack(unsigned char* image, int width, int height, int stride,
                           BlurDTracker_data* data) {
  if (data == nullptr) return 1;
  BlurDTracker_feature* features = nullptr;
  int count = 0;
  BlurDTracker_DspFunc dsp;
  const int rc = blurD_features(image, width, height, stride, &features, &count, data->mode,
                                kMaxFeatures, dsp);
  data->refCount = rc == 0 ? count : 0;
  if (rc != 0) return rc;
  return blurDInstallFeatures(features, count, data);
}

int blurDTrackFeatures(BlurDTracker_feature* features, int count, int width, int height,
                       BlurDTracker_data* data, BlurDTreeCreate createTree) {
  CBuffer<BlurDTracker_feature> feats(features);
  if (data->kdTree == nullptr) return 4;  // no tree to query: nothing can match
  auto last = callocArray<BlurDTracker_feature>(static_cast<size_t>(count));
  if (!last) return 1;
  for (int i = 0; i < count; ++i) {
    last[i].x = feats[i].x;
    last[i].y = feats[i].y;
  }
  free(data->lastFeatures);
  data->lastFeatures = last.release();
  data->lastCount = count;

  auto distances = callocArray<float>(kMaxFeatures + 1);  // later the x displacements
  auto dys = callocArray<float>(kMaxFeatures + 1);
  auto matchRef = callocArray<const BlurDTracker_feature*>(static_cast<size_t>(count));
  auto matchDist = callocArray<float>(static_cast<size_t>(count));
  auto invNorms = callocArray<float>(static_cast<size_t>(count));
  auto rows = callocArray<unsigned char>(static_cast<size_t>(count) * kDescBytes);
  if (!distances || !dys || !matchRef || !matchDist || !invNorms || !rows) return 1;
  const int listCap = std::min(count, kMaxFeatures + 1);

  std::set<int> claimedIds, ambiguousKeys;
  int k = 0;
  const double gateX = width / 2, gateY = height / 2;
  for (int i = 0; i < count; ++i) {
    BlurDTracker_feature& f = feats[i];
    f.trackId = -1;
    unsigned char* row = &rows[static_cast<size_t>(i) * kDescBytes];
    if (!prepareDescriptor(f, &invNorms[i], row)) continue;
    int found = 0;
    int32_t idx[2] = {-1, -1};
    float dist[2] = {0, 0};
    kelKDTreeQuery128u8f32(static_cast<const KelKDTree*>(data->kdTree), row, invNorms[i], 2, 2.0f,
                           32, nullptr, &found, idx, dist);
    if (found < 1 || idx[0] < 0) continue;
    const BlurDTracker_feature& r0 = data->refFeatures[idx[0]];
    const float d1 = squaredDistance(f.descriptor, r0.descriptor);
    const float d2 = (found >= 2 && idx[1] >= 0)
                         ? squaredDistance(f.descriptor, data->refFeatures[idx[1]].descriptor)
                         : 0.0f;
    if (!(0.6 * static_cast<double>(d2) > static_cast<double>(d1)) && r0.trackId == -1) continue;
    if (std::fabs(static_cast<double>(f.x) - r0.x) > gateX ||
        std::fabs(static_cast<double>(f.y) - r0.y) > gateY)
      continue;
    float recorded;
    if (r0.trackId == -1) {
      recorded = d1;
    } else if (claimedIds.insert(r0.trackId).second) {
      recorded = -1.0f;  // continues a track: sorts before every real distance
    } else {
      ambiguousKeys.insert(ambiguityKey(r0));
      continue;
    }
    if (k >= listCap) continue;  // at most one entry per feature; the list holds 101
    matchRef[i] = &r0;
    matchDist[i] = recorded;
    distances[k++] = recorded;
  }
  if (k == 0) return 4;

  std::sort(distances.get(), distances.get() + k);
  const bool haveThreshold = k >= kMaxMedian;
  const float threshold = haveThreshold ? distances[kMaxMedian - 1] : 0.0f;

  // An exact descriptor match (distance 0) is a match like any other: only a missing match
  // reference excludes a feature.
  float* dxs = distances.get();
  int taken = 0;
  for (int i = 0; i < count && taken < kMaxMedian; ++i) {
    const BlurDTracker_feature* r = matchRef[i];
    if (r == nullptr) continue;
    if (ambiguousKeys.count(ambiguityKey(*r)) != 0) continue;
    if (haveThreshold && matchDist[i] > threshold) continue;
    feats[i].trackId = r->trackId != -1 ? r->trackId : data->nextTrackId++;
    dxs[taken] = feats[i].x - r->x;
    dys[taken] = feats[i].y - r->y;
    ++taken;
  }

  bool replace = taken == 0;
  float mx = 0.0f, my = 0.0f;
  if (taken > 0) {
    float px[kMaxMedian], py[kMaxMedian];  // the pairs, before each axis is sorted
    std::copy(dxs, dxs + taken, px);
    std::copy(dys.get(), dys.get() + taken, py);
    std::sort(dxs, dxs + taken);
    std::sort(dys.get(), dys.get() + taken);
    mx = dxs[taken / 2];
    my = dys[taken / 2];
    replace = std::fabs(mx) > 2.0f || std::fabs(my) > 2.0f;
    if (replace && !moveHasSupport(px, py, taken, mx, my)) return 4;
  }
  if (!replace) return 0;

  // Build the new tree before giving up the old one: a failed build leaves the old
  // reference, its tree and the offsets exactly as they were.
  KelKDTree* tree = nullptr;
  if (createTree(1, rows.get(), invNorms.get(), count, &tree) != 0 || tree == nullptr) return 1;
  data->offsetX += mx;
  data->offsetY += my;
  releaseReference(data);
  data->kdTree = tree;
  data->refFeatures = feats.release();
  data->refInvNorms = invNorms.release();
  data->refDescriptors = rows.release();
  return 0;
}

int BlurDTracker_TrackOneFrame(unsigned char* image, int width, int height, int stride,
                               BlurDTracker_data* data) {
  if (data == nullptr) return 1;
  if (data->refCount == 0) return BlurDTracker_InitTrack(image, width, height, stride, data);
  BlurDTracker_feature* features = nullptr;
  int count = 0;
  BlurDTracker_DspFunc dsp;
  const int rc = blurD_features(image, width, height, stride, &features, &count, data->mode,
                                kMaxFeatures, dsp);
  if (rc != 0) {
    free(data->lastFeatures);
    data->lastFeatures = nullptr;
    data->lastCount = 0;
    return rc;
  }
  return blurDTrackFeatures(features, count, width, height, data);
}
