// Descriptor arithmetic of the blob-descriptor tracker over 128 floats: squared norm and
// squared distance, summed in four lanes (lane l takes elements l, l+4, ...; the lanes are
// then added as (l0 + l1) + (l2 + l3)), so that the reference and the NEON version agree
// exactly. Any alignment; pure functions.
#pragma once

float blurdSquaredNormCR(const float* d);
float blurdSquaredNormV(const float* d);
float blurdSquaredDistanceCR(const float* a, const float* b);
float blurdSquaredDistanceV(const float* a, const float* b);
