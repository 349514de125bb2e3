// Status values for the small result codes of the handle layer: one fixed table of 33
// entries per instance kind, indexed by the code taken as unsigned; anything above 32
// (negative codes included) is OVRA_ERROR_INTERNAL. The tables differ at code 5 only.
#pragma once

int ovraTrackingStatusFromCode(int code);
int ovraStitchingStatusFromCode(int code);
