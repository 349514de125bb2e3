// The tracker's matching core below feature detection, so that it can be driven with
// features made by hand. Both functions take ownership of `features` (a malloc'd array of
// `count` entries, count >= 1) and return the tracker's codes.
#pragma once

#include "tracking/BlurdTracker.h"

// Makes the features the reference (what initialisation does after detection).
int blurDInstallFeatures(BlurDTracker_feature* features, int count, BlurDTracker_data* data);
// Matches the features of one width x height frame against the reference and updates the
// offsets and the reference (what tracking a frame does after detection).
int blurDTrackFeatures(BlurDTracker_feature* features, int count, int width, int height,
                       BlurDTracker_data* data);
