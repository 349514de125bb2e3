// Blob-descriptor tracker: measures how far the scene moved across a stream of small gray
// frames by matching blob descriptors against one reference frame through a k-d tree, and
// accumulates the median displacement. Used by the capture state machine only.
// Not thread-safe: one tracker is used by one thread at a time (the tracking worker).
#pragma once

// One blob feature: position in frame pixels (column, row) and its 128 descriptor bytes
// as floats (0..255).
struct BlurDTracker_feature {
  float x;
  float y;
  int trackId;  // -1 for none
  float descriptor[128];
};

// Descriptor back-end hook of the DSP variant; no such back-end exists here.
struct BlurDTracker_DspFunc {};

// State of one tracker. The owner of the record (the capture state) creates it with
// BlurDTracker_CreateTrack and ends it with BlurDTracker_ReleaseTrack; the tracker owns
// every array. refFeatures, refInvNorms and refDescriptors describe one frame and have as
// many entries as the tree; they are all null while there is no reference.
struct BlurDTracker_data {
  int mode;       // 2 asks for the DSP variant, else CPU
  void* kdTree;   // tree over refDescriptors; null when none
  float offsetX;  // accumulated scene displacement, tracking pixels
  float offsetY;
  int refCount;  // features of the last initialisation; 0: none
  int nextTrackId;
  BlurDTracker_feature* refFeatures;  // reference features in detector order
  int lastCount;
  BlurDTracker_feature* lastFeatures;  // positions of the latest tracked frame's features
  float* refInvNorms;                  // 1/|descriptor| per reference feature, 0 if all zero
  unsigned char* refDescriptors;       // 128 bytes per reference feature
};

// Result codes: 0 success; 1 allocation or tree build failed; 2 no blob-descriptor handle;
// 3 the frame has no features; 4 no feature matched the reference.
BlurDTracker_data* BlurDTracker_CreateTrack(int mode);
int BlurDTracker_InitTrack(unsigned char* image, int width, int height, int stride,
                           BlurDTracker_data* data);
int BlurDTracker_TrackOneFrame(unsigned char* image, int width, int height, int stride,
                               BlurDTracker_data* data);
// Frees the record and all it owns; the caller clears its own pointer.
void BlurDTracker_ReleaseTrack(BlurDTracker_data** data);
// Detects up to maxCount features; *features is a new array (free with free()) of *count.
int blurD_features(unsigned char* image, int width, int height, int stride,
                   BlurDTracker_feature** features, int* count, int mode, int maxCount,
                   BlurDTracker_DspFunc& dsp);
