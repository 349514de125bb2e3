// Shared main of the benchmark programs: runs them as usual, then prints for every
// group of runs that differ only in their second name component (BM_X/CR/640 against
// BM_X/V/640) the ratio of the first-registered variant's time to each other one's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
  std::string variant;
  double seconds;
};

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
      groups_[key].push_back({variant, run.GetAdjustedRealTime()});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    bool header = false;
    for (const std::string& key : order_) {
      const std::vector<Entry>& entries = groups_[key];
      for (size_t i = 1; i < entries.size(); ++i) {
        if (!header) {
          printf("\nRatios (baseline time / other time; above 1 means the other is faster)\n");
          header = true;
        }
        printf("  %-50s %s / %s = %.2f\n", key.c_str(), entries[0].variant.c_str(),
               entries[i].variant.c_str(), entries[0].seconds / entries[i].seconds);
      }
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
