// Shared main of the benchmark programs: runs them as usual, then prints for every
// group of runs that differ only in their second name component (BM_X/CR/640 against
// BM_X/V/640) the ratio of the first-registered variant's time to each other one's.
// Variants labelled "yardstick" (st.SetLabel, for a library a user would otherwise call)
// stand apart: each gets a line against every unlabelled variant of its group, and the
// first-registered rule runs over the unlabelled ones as before.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string variant;
  double seconds;
  bool yardstick;
};

constexpr const char* kYardstickLabel = "yardstick";

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      std::string name = run.benchmark_name();
      size_t first = name.find('/');
      if (first == std::string::npos) continue;
      size_t second = name.find('/', first + 1);
      std::string variant = name.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                               : second - first - 1);
      std::string key = name.substr(0, first) + (second == std::string::npos ? "" : name.substr(second));
      if (groups_.find(key) == groups_.end()) order_.push_back(key);
      groups_[key].push_back(
          {variant, run.GetAdjustedRealTime(), run.report_label == kYardstickLabel});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    auto line = [&](const std::string& key, const Entry& base, const Entry& other) {
      if (!header) {
        printf("\nRatios (baseline time / other time; above 1 means the other is faster)\n");
        header = true;
      }
      printf("  %-50s %s / %s = %.2f\n", key.c_str(), base.variant.c_str(), other.variant.c_str(),
             base.seconds / other.seconds);
    };
    for (const std::string& key : order_) {
      std::vector<Entry> yardsticks, ours;
      for (const Entry& e : groups_[key]) (e.yardstick ? yardsticks : ours).push_back(e);
      for (const Entry& y : yardsticks)
        for (const Entry& o : ours) line(key, y, o);
      for (size_t i = 1; i < ours.size(); ++i) line(key, ours[0], ours[i]);
    }
    fflush(stdout);
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::vector<Entry>> groups_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
