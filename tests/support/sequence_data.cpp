/*
 * Reads a folder's position list line by line and loads each named file whole into memory; a
 * missing list gives no frames.
 */
#include "support/sequence_data.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "support/test_env.h"

namespace ovratest {

std::vector<SequenceFrame> loadSequence(const std::string& folder) {
  std::vector<SequenceFrame> frames;
  std::ifstream list(dataPath(folder + "/positions.txt"));
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file;
    SequenceFrame f;
    // Lines without a name and two integers are skipped.
    if (!(fields >> file >> f.x >> f.y)) continue;
    f.path = dataPath(folder + "/" + file);
    std::ifstream in(f.path, std::ios::binary);
    f.jpeg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file counts as missing and discards the frames already read.
    if (f.jpeg.empty()) return {};
    frames.push_back(std::move(f));
  }
  return frames;
}

}  // namespace ovratest
