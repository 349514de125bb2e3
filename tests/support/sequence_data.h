// The bundled hand-held sequences: each folder's frames in file order with the positions
// of its positions.txt ("file x y" lines, # starts a comment).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovratest {

struct SequenceFrame {
  std::string path;
  std::vector<uint8_t> jpeg;
  int x = 0, y = 0;
};

// Frames of the sequence folder under the test data; empty when a listed file is missing.
std::vector<SequenceFrame> loadSequence(const std::string& folder);

}  // namespace ovratest
