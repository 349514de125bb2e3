// OVRA::Scrubber: fills the plane strides that an image dimension leaves out (0), from
// the default stride or else from the width, by the plane structure of the colour
// format. Validates nothing; only the three plane strides ever change.
#pragma once
#include "ovra/ovraTypes.h"

namespace OVRA {

class Scrubber {
 public:
  static void Scrub(_ImageDimension& dim, ColorFormat format);
  // The image's own sDim with its own clrFormat; a null image is ignored.
  static void Scrub(_Image* image);
};

}  // namespace OVRA
