// The whole public interface of libovraPanorama.so.
#pragma once
#include "ovra/ovraContext.h"
#include "ovra/ovraPanoramaStitching.h"
#include "ovra/ovraPanoramaTracking.h"
#include "ovra/ovraTypes.h"
#include "ovra/ovraUtils.h"
