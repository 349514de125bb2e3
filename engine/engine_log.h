// Log lines of the stitching engine: debug priority, tag "Panorama".
#pragma once
#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

#define PANO_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, __VA_ARGS__)
