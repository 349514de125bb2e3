// Runs every committed seed and every fixed reproducer of the fuzz targets once, so that
// each build variant (sanitizers and qemu included) replays what the fuzzer has seen.
// A fault shows as a crash or a sanitizer report; the reproducers of findings not yet
// mended are listed in regressions/open.txt and not run.
#include <dirent.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

struct Target {
  const char* name;
  int (*body)(const uint8_t*, size_t);
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

const Target kTargets[] = {
    {"jpeg", ovrafuzz::jpegDecode},
    {"stitch", ovrafuzz::stitchSweep},
    {"track", ovrafuzz::trackSweep},
};

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// "<target>/<file>" of every open finding (first word of each line; # starts a comment).
std::set<std::string> openFindings() {
  std::set<std::string> open;
  std::ifstream in(std::string(OVRA_FUZZ_DIR) + "/regressions/open.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first[0] != '#') open.insert(first);
  }
  return open;
}

class Replay : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override { ovrafuzz::quietLog(); }
  // Runs the files of one folder; returns how many ran.
  int replay(const std::string& folder, const std::set<std::string>& skip) {
    const Target t = GetParam();
    const std::string dir = std::string(OVRA_FUZZ_DIR) + "/" + folder + "/" + t.name;
    int ran = 0;
    for (const std::string& name : filesIn(dir)) {
      if (skip.count(std::string(t.name) + "/" + name)) continue;
      SCOPED_TRACE(dir + "/" + name);
      const std::vector<uint8_t> bytes = readFile(dir + "/" + name);
      EXPECT_EQ(t.body(bytes.data(), bytes.size()), 0);
      ++ran;
    }
    return ran;
  }
};

TEST_P(Replay, SeedCorpus) {
  EXPECT_GT(replay("corpus", {}), 0) << "no seeds in " << OVRA_FUZZ_DIR << "/corpus/"
                                     << GetParam().name;
}

TEST_P(Replay, MendedFindings) { replay("regressions", openFindings()); }

INSTANTIATE_TEST_SUITE_P(Targets, Replay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) { return i.param.name; });

}  // namespace
