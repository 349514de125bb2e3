// Tags of the system's log lines: "OVRA" for the interface layer and the tracking
// primitives, "Panorama" for the stitching engine and its stages.
#pragma once

constexpr char kOvraLogTag[] = "OVRA";
constexpr char kPanoramaLogTag[] = "Panorama";
