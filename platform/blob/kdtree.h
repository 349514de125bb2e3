// k-d tree (or a small forest of them) over 128-byte descriptors, searched by best bin first.
// Distances are squared Euclidean distances between the descriptors scaled by their inverse
// norms, i.e. 2 - 2 cos(angle) for unit-scaled rows, ties going to the lower row index.
// The tree keeps its own copy of the rows. Queries only read it: several threads may query
// one tree at once; creation and destruction are the owner's.
#pragma once
#include <cstdint>

struct KelKDTree;

// Statistics of one query (optional output).
struct KelKDTreeQueryStats {
  int leavesVisited = 0;
  int distancesComputed = 0;
  int exhaustive = 0;  // 1 when every leaf that could hold a closer row was examined
};

// Builds a forest of `trees` trees (1 to 4; 1 is a plain k-d tree splitting on the axis of
// largest spread, further trees pick among the few largest at random for a more varied
// search) over `count` rows of 128 bytes with their inverse norms. Rows whose inverse norm
// is 0, negative or not finite take no part: they are never returned. count may be 0.
// Stores the handle in *tree and returns 0; on bad arguments or lack of memory returns -1
// (logged) and stores null.
int kelKDTreeCreate128u8f32(int trees, const uint8_t* descriptors, const float* invNorms,
                            int count, KelKDTree** tree);

// Finds up to k (1 to 32) rows nearest to `descriptor` (scaled by invNorm) whose distance
// is at most maxDistance; 2.0 admits every pair of non-negative descriptors. maxLeaves bounds
// the effort: at most that many leaves (each up to 8 rows) are examined, <= 0 for no bound;
// the search is exhaustive, and exact, whenever the forest has no more leaves than that (one
// tree of up to 128 rows has at most 32). stats may be null. Writes the number found to *found
// and, nearest first, row indices (into the arrays the tree was built from) and distances;
// slots past *found get -1 and 0. A query whose inverse norm is 0 finds nothing.
// Returns 0, or -1 (logged, *found 0 when found is not null) on bad arguments.
int kelKDTreeQuery128u8f32(const KelKDTree* tree, const uint8_t* descriptor, float invNorm, int k,
                           float maxDistance, int maxLeaves, KelKDTreeQueryStats* stats,
                           int* found, int32_t* indices, float* distances);

// Frees the tree; null is ignored.
void kelKDTreeDestroy128u8f32(KelKDTree* tree);
