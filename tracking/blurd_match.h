// The tracker's matching core below feature detection, so that it can be driven with
// features made by hand. Both functions take ownership of `features` (a malloc'd array of
// `count` entries, count >= 1) and return the tracker's codes. `createTree` builds the
// reference's k-d tree (tests pass one that fails).
#pragma once
#include <cstdint>

#include "platform/blob/kdtree.h"
#include "tracking/BlurdTracker.h"

using BlurDTreeCreate = int (*)(int, const uint8_t*, const float*, int, KelKDTree**);

// Makes the features the reference (what initialisation does after detection).
int blurDInstallFeatures(BlurDTracker_feature* features, int count, BlurDTracker_data* data,
                         BlurDTreeCreate createTree = kelKDTreeCreate128u8f32);
// Matches the features of one width x height frame against the reference and updates the
// offsets and the reference (what tracking a frame does after detection).
int blurDTrackFeatures(BlurDTracker_feature* features, int count, int width, int height,
                       BlurDTracker_data* data,
                       BlurDTreeCreate createTree = kelKDTreeCreate128u8f32);
