// Every counted allocation, OpenCL call and thread start of one request failed in turn
// (k = 1, 2, ... up to the most such calls a run made), in a small sweep through the exported
// interface: feed 0 .. last, then a last-frame request without a frame. A run either fails
// a request, with no panorama waiting after a failed last-frame request, or makes the
// clean panorama byte for byte. A refused feed fed again, and a failed last-frame request
// retried (or, failing that, a reset and the sweep again), give the clean panorama. Every
// panorama made decodes with libjpeg without a warning.
//
// A feed's window stays open until the registration thread has gone quiet, so that the
// registration of the fed frame counts as that feed's. The larger cases are split into
// shards (k modulo the shard count) so that ctest runs them side by side.
#include <execinfo.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "faults/fault_injection.h"
#include "faults/fault_sweep.h"
#include "support/opencl_env.h"

namespace {

using namespace faults;
using OVRA::OVRA_SUCCESS;

constexpr int kLast = kSweepFrames - 1;
constexpr int kStitch = kSweepFrames;  // the request index of the flag-only last-frame request

// ---- what a crash or a hang is reported with --------------------------------------------

char g_current[256] = "no run";
std::atomic<long> g_runStarted{0};

void reportCurrent(const char* what) {
  char line[600];
  Call failed{};
  const bool fired = firedSoFar(&failed);
  const int n = std::snprintf(line, sizeof line, "\n*** %s during run: %s; failed call: %s\n",
                              what, g_current, fired ? describe(failed).c_str() : "none yet");
  if (n > 0) (void)!write(2, line, static_cast<size_t>(n));
  void* frames[48];
  backtrace_symbols_fd(frames, backtrace(frames, 48), 2);
}

void onSignal(int sig) {
  reportCurrent(sig == SIGSEGV ? "SIGSEGV" : sig == SIGABRT ? "SIGABRT" : "signal");
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void onTerminate() {
  std::string what = "std::terminate";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      what += std::string(" (uncaught ") + typeid(x).name() + ": " + x.what() + ")";
    } catch (...) {
      what += " (uncaught exception)";
    }
  }
  reportCurrent(what.c_str());
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

// Aborts the program when one run takes longer than a minute.
void startWatchdog() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::signal(SIGSEGV, onSignal);
    std::signal(SIGABRT, onSignal);
    std::signal(SIGBUS, onSignal);
    std::set_terminate(onTerminate);
    std::thread([] {
      long seen = -1;
      int still = 0;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const long now = g_runStarted.load();
        still = now == seen ? still + 1 : 0;
        seen = now;
        if (still == 60) {
          reportCurrent("hang (60 s)");
          std::_Exit(3);
        }
      }
    }).detach();
  });
}

// ---- one run ----------------------------------------------------------------------------

// Waits until no counted call has been made for 30 ms (2 s at most): longer than the
// registration thread's 10 ms poll of its queue.
void untilQuiet() {
  long last = countedSoFar();
  auto quietSince = std::chrono::steady_clock::now();
  const auto deadline = quietSince + std::chrono::seconds(2);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto now = std::chrono::steady_clock::now();
    const long n = countedSoFar();
    if (n != last) {
      last = n;
      quietSince = now;
    } else if (now - quietSince >= std::chrono::milliseconds(30) || now > deadline) {
      return;
    }
  }
}

// Lets earlier work of the library finish outside any failure window.
void settle() {
  arm(Plan{});
  untilQuiet();
  disarm();
}

std::string requestName(int request) {
  if (request == kStitch) return "last-frame request";
  return "feed of frame " + std::to_string(request);
}

struct RunResult {
  bool fired = false;
  long counted = 0;  // counted calls of the armed kind in the window
  Call failed{};
  std::vector<std::string> problems;
  bool refused = false;  // some request returned a failure status
};

class SweepRun {
 public:
  SweepRun(Stitcher* s, int request, const Plan& plan) : s_(s), request_(request), plan_(plan) {}

  RunResult go() {
    s_->reset();
    for (int i = 0; i <= kStitch; ++i) step(i);
    const std::optional<std::vector<uint8_t>> pano = s_->take();
    if (!pano) {
      problem("no panorama at the end of the run");
    } else {
      check(*pano, "the run's panorama");
    }
    return r_;
  }

 private:
  int call(int i) { return i == kStitch ? s_->finish() : s_->feed(i); }

  void step(int i) {
    int status;
    if (i == request_) {
      settle();
      Window w(plan_);
      status = call(i);
      if (i != kStitch) untilQuiet();
      const Outcome o = w.close();
      r_.fired = o.fired;
      r_.failed = o.failed;
      r_.counted = o.counted[static_cast<int>(plan_.kind)];
    } else {
      status = call(i);
    }
    if (status == OVRA_SUCCESS) return;
    r_.refused = true;
    const std::string what = requestName(i) + " returned " + statusName(status);
    if (i != request_ && !r_.fired) problem(what + " without a failure");
    if (i != kStitch) {
      const int again = s_->feed(i);
      if (again != OVRA_SUCCESS)
        problem(what + ", fed again it returned " + statusName(again));
      return;
    }
    if (const auto waiting = s_->take()) problem(what + " and a panorama waits");
    const int retry = s_->finish();
    if (retry == OVRA_SUCCESS) return;  // the panorama is checked at the end
    // The retry failed: a reset and the whole sweep again must do.
    s_->reset();
    for (int f = 0; f < kSweepFrames; ++f)
      if (s_->feed(f) != OVRA_SUCCESS) {
        problem(what + ", the retry " + statusName(retry) + ", and a new sweep's frame " +
                std::to_string(f) + " failed");
        return;
      }
    const int again = s_->finish();
    if (again != OVRA_SUCCESS)
      problem(what + ", the retry " + statusName(retry) + ", and a new sweep's stitch " +
              statusName(again));
  }

  void check(const std::vector<uint8_t>& pano, const std::string& what) {
    const Decoded d = decodeStrictly(pano);
    if (!d.error.empty()) problem(what + " does not decode: " + d.error);
    if (pano != cleanPanorama())
      problem(what + (r_.refused ? " (after the recovery)" : " (every request succeeded)") +
              " is not the clean panorama");
  }

  void problem(const std::string& what) { r_.problems.push_back(what); }

  Stitcher* s_;
  int request_;
  Plan plan_;
  RunResult r_;
};

// ---- the cases ----------------------------------------------------------------------------

struct Case {
  int request;
  Kind kind;
  int shard = 0, shards = 1;
};

std::string caseName(const Case& c) {
  std::string n = c.request == kStitch ? "stitch" : "feed" + std::to_string(c.request);
  n += std::string("_") + kindName(c.kind);
  if (c.shards > 1) n += "_shard" + std::to_string(c.shard) + "of" + std::to_string(c.shards);
  return n;
}

std::vector<Case> cases() {
  std::vector<Case> out;
  for (int request : {0, kSweepFrames / 2, kLast, kStitch}) {
    for (Kind kind : {Kind::kAlloc, Kind::kOpenCL, Kind::kThread}) {
      // A feed's registration and the stitch make hundreds to thousands of allocations.
      const int shards = kind != Kind::kAlloc ? 1 : request == kStitch ? 8 : request == 0 ? 1 : 4;
      for (int s = 0; s < shards; ++s) out.push_back(Case{request, kind, s, shards});
    }
  }
  return out;
}

class EveryFailure : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    OVRA_REQUIRE_OPENCL();
    ASSERT_EQ(sweepNotReady(), "");
    startWatchdog();
  }
};

TEST_P(EveryFailure, FailsOrMakesTheCleanPanorama) {
  const Case& c = GetParam();
  const auto start = std::chrono::steady_clock::now();
  auto s = std::make_unique<Stitcher>();
  ASSERT_TRUE(s->ok());
  // How many calls of the kind the request makes; a run that makes more raises it. The
  // count varies a little with the threads' timing, so a k past one run's count does
  // not end the case.
  long most = 0;
  {
    Plan count;
    count.kind = c.kind;
    const RunResult clean = SweepRun(s.get(), c.request, count).go();
    ASSERT_TRUE(clean.problems.empty()) << "clean run: " << clean.problems[0];
    most = clean.counted;
  }
  // problem -> the ks (and failed calls) that showed it
  std::map<std::string, std::vector<std::string>> found;
  long runs = 0, refused = 0, absorbed = 0, missed = 0;
  // OVRA_FAULT_FIRST_K resumes a case after a crash at an earlier k; OVRA_FAULT_RUNS
  // limits the number of runs (both for finding a fault's place by hand).
  const char* firstK = std::getenv("OVRA_FAULT_FIRST_K");
  const char* runLimit = std::getenv("OVRA_FAULT_RUNS");
  const long maxRuns = runLimit != nullptr ? std::atol(runLimit) : -1;
  long k0 = c.shard + 1;
  if (firstK != nullptr)
    while (k0 < std::atol(firstK)) k0 += c.shards;
  for (long k = k0; k <= most && runs != maxRuns; k += c.shards) {
    Plan plan;
    plan.kind = c.kind;
    plan.k = k;
    std::snprintf(g_current, sizeof g_current, "%s, %s call k=%ld", requestName(c.request).c_str(),
                  kindName(c.kind), k);
    g_runStarted.fetch_add(1);
    const RunResult r = SweepRun(s.get(), c.request, plan).go();
    most = std::max(most, r.counted);
    ++runs;
    if (!r.fired) ++missed;
    if (r.fired) (r.refused ? refused : absorbed) += 1;
    for (const std::string& p : r.problems)
      found[p + " [failed: " + (r.failed.function ? r.failed.function : "?") + "]"].push_back(
          "k=" + std::to_string(k) + " (" + describe(r.failed) + ")");
    // A fault may leave the instance broken: the next run gets a new one.
    if (!r.problems.empty()) {
      s.reset();
      s = std::make_unique<Stitcher>();
      ASSERT_TRUE(s->ok());
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "%s: %ld runs up to k=%ld (%ld failed a request, %ld absorbed the failure, %ld did not "
      "reach k) in %.1f s\n",
      caseName(c).c_str(), runs, most, refused, absorbed, missed, seconds);
  RecordProperty("runs", static_cast<int>(runs));
  if (runs == 0) std::printf("  (the request makes no counted call of this kind)\n");
  for (const auto& [what, where] : found) {
    std::string list;
    for (size_t i = 0; i < where.size() && i < 8; ++i) list += "\n    " + where[i];
    if (where.size() > 8) list += "\n    ... " + std::to_string(where.size() - 8) + " more";
    ADD_FAILURE() << requestName(c.request) << ", failed " << kindName(c.kind) << " call: " << what
                  << " (" << where.size() << " runs)" << list;
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, EveryFailure, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return caseName(info.param); });

}  // namespace
