// End-to-end stitching through the exported interface: a camera turning about its centre
// inside a cylinder papered with a shared photo, key frames fed as JPEG or NV21 at the
// pace of a 30 deg/s pan or back to back. Reports the wait after the last frame (the
// registration thread's closing pause apart), the final stitch's stages read from the
// engine's own log lines, the slowest key-frame request, peak resident memory with and
// without the OpenCL runtime's share, and the panorama's size; OpenCV's cv::Stitcher on the
// same key frames is the yardstick. Every run is a forked child, so each peak is its own.
//
//   engine_panorama_stitching_bench [--sizes=1080p,12mp] [--formats=jpeg,nv21]
//       [--feeds=paced,b2b] [--frames=N] [--step=PX] [--opencv=0|1] [--all]
//       [--save=PREFIX] [--compare=PREFIX] [--dump]
// Default: 30 x 1920x1080 JPEG, paced and back to back, and OpenCV.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovra/ovraContext.h"
#include "ovra/ovraPanoramaStitching.h"
#include "platform/host/android_log.h"
#include "support/sweep_renderer.h"
#include "support/test_env.h"

#if OVRA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/ocl.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>
#include <opencv2/stitching/warpers.hpp>
#else
#define OVRA_HAVE_OPENCV 0
#endif

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kRefWidth = 1920, kRefHeight = 1080, kRefFocal = 1500;
constexpr double kPanDegPerSecond = 30;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// ---- memory ----------------------------------------------------------------------------

long statusKb(const char* key) {
  FILE* f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long v = -1;
  const size_t n = strlen(key);
  while (fgets(line, sizeof line, f) != nullptr)
    if (strncmp(line, key, n) == 0) v = strtol(line + n, nullptr, 10);
  fclose(f);
  return v;
}
long rssKb() { return statusKb("VmRSS:"); }
long peakKb() { return statusKb("VmHWM:"); }
// Lowers the peak to the present RSS (Linux clear_refs 5); false where not allowed.
bool resetPeak() {
  FILE* f = fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = fputs("5", f) >= 0;
  return fclose(f) == 0 && ok;
}

// ---- the scene ---------------------------------------------------------------------------

// Path.jpg and its mirror image side by side wrap once round the cylinder (radius = the
// reference focal length) with no edge at either join; a third copy lets a sweep run on
// past the full turn. (EveningGlow's calm water and sky leave too few corners to register
// every pair of a long sweep.)
std::shared_ptr<ovratest::Photo> cylinderTexture() {
  auto a = ovratest::loadPhoto(ovratest::dataPath("photos/Path.jpg"));
  if (!a) return nullptr;
  auto t = std::make_shared<ovratest::Photo>();
  t->width = 3 * a->width;
  t->height = a->height;
  for (auto [src, dst] : {std::pair{&a->y, &t->y}, std::pair{&a->cb, &t->cb},
                          std::pair{&a->cr, &t->cr}}) {
    dst->resize(static_cast<size_t>(t->width) * t->height);
    for (int r = 0; r < t->height; ++r) {
      const uint8_t* in = src->data() + static_cast<size_t>(r) * a->width;
      uint8_t* row = dst->data() + static_cast<size_t>(r) * t->width;
      row = std::copy_n(in, a->width, row);
      row = std::reverse_copy(in, in + a->width, row);
      std::copy_n(in, a->width, row);
    }
  }
  return t;
}

struct Frames {
  int width = 0, height = 0;
  bool jpeg = false;
  std::vector<double> positions;
  std::vector<std::vector<uint8_t>> data;
};

Frames renderSweep(const ovratest::Photo& texture, int frames, double step, int width, int height,
                   bool jpeg) {
  ovratest::SweepSpec spec;
  spec.motion = ovratest::SweepMotion::kTurn;
  spec.viewWidth = static_cast<int>(kRefWidth);
  spec.viewHeight = static_cast<int>(kRefHeight);
  spec.focal = kRefFocal;
  // Two of the texture's three copies make the full turn.
  spec.photoPerPixel = (2.0 / 3.0 * texture.width) / (2 * M_PI * kRefFocal);
  spec.startX = 0.5 * kRefWidth * spec.photoPerPixel + 4;
  spec.blur = 0;
  spec.sweepLength = step * (frames - 1);
  auto shared = std::shared_ptr<const ovratest::Photo>(&texture, [](const ovratest::Photo*) {});
  ovratest::SweepScene scene(shared, spec);
  Frames f;
  f.width = width;
  f.height = height;
  f.jpeg = jpeg;
  f.positions = ovratest::sweepPositions(spec, frames, step);
  f.data.resize(static_cast<size_t>(frames));
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&] {
      for (int i; (i = next++) < frames;) {
        const double pos = f.positions[static_cast<size_t>(i)];
        if (jpeg)
          f.data[static_cast<size_t>(i)] = scene.renderJpeg(pos, width, height, 92);
        else
          scene.renderNv21(pos, width, height, 0, 0.0, 1, &f.data[static_cast<size_t>(i)]);
      }
    });
  for (auto& t : pool) t.join();
  return f;
}

// ---- log lines with their times -----------------------------------------------------------

struct Line {
  double t;  // seconds since the capture's start
  bool driver;  // logged on the thread that runs the final stitch
  char text[72];
};

// Fixed storage, taken before the baseline: the hook allocates nothing.
struct LogTimes {
  std::vector<Line> lines = std::vector<Line>(200000);
  std::atomic<size_t> count{0};
  Clock::time_point start = Clock::now();
  std::atomic<std::thread::id> driverThread{};
};
LogTimes* g_log = nullptr;
bool g_dumpLog = false;  // --dump: print the last request's lines with their times
const char* g_savePrefix = nullptr;  // --save=PREFIX: write each panorama to PREFIX<run>.jpg
const char* g_comparePrefix = nullptr;  // --compare=PREFIX: compare with PREFIX<run>.jpg
std::string g_saveName;

void logHook(int, const char*, const char* message, void*) {
  if (g_log == nullptr) return;
  const size_t i = g_log->count++;
  if (i >= g_log->lines.size()) return;
  Line& l = g_log->lines[i];
  l.t = seconds(g_log->start, Clock::now());
  l.driver = std::this_thread::get_id() == g_log->driverThread.load();
  strncpy(l.text, message, sizeof l.text - 1);
  l.text[sizeof l.text - 1] = 0;
  if (strstr(message, " make panorama result now") != nullptr)
    g_log->driverThread = std::this_thread::get_id();
}

bool has(const Line& l, const char* s) { return strstr(l.text, s) != nullptr; }

#if OVRA_HAVE_OPENCV
// Against a panorama saved by an earlier build: the share of samples that differ, by more
// than 2 and by more than 8 levels, and the mean absolute difference (Y, Cb, Cr planes).
void comparePanoramas(const std::vector<uint8_t>& file, const std::string& refPath) {
  std::vector<uint8_t> ref;
  if (FILE* in = fopen(refPath.c_str(), "rb")) {
    for (int c; (c = fgetc(in)) != EOF;) ref.push_back(static_cast<uint8_t>(c));
    fclose(in);
  }
  cv::Mat a = cv::imdecode(file, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  cv::Mat b = cv::imdecode(ref, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  if (a.empty() || b.empty() || a.size() != b.size()) {
    fprintf(stderr, "  compare: %s missing or of another size\n", refPath.c_str());
    return;
  }
  cv::cvtColor(a, a, cv::COLOR_BGR2YCrCb);
  cv::cvtColor(b, b, cv::COLOR_BGR2YCrCb);
  cv::Mat d;
  cv::absdiff(a, b, d);
  const double n = static_cast<double>(d.total()) * 3;
  fprintf(stderr, "  compare with %s: identical bytes %s; %.3f %% of samples differ, %.3f %% by "
          "more than 2, %.3f %% by more than 8; mean abs diff %.4f\n",
          refPath.c_str(), file == ref ? "yes" : "no", 100.0 * cv::countNonZero(d.reshape(1)) / n,
          100.0 * cv::countNonZero(d.reshape(1) > 2) / n,
          100.0 * cv::countNonZero(d.reshape(1) > 8) / n, cv::sum(d)[0] / n + cv::sum(d)[1] / n +
          cv::sum(d)[2] / n);
}
#endif

// ---- one run of ours ----------------------------------------------------------------------

struct Stages {
  double registration = 0;  // last request's lines up to the registration thread's last one
  double pause = 0;         // then until the thread is joined
  double setup = 0;         // bundle adjustment, warp set-up
  double loop = 0;          // the driver, first line to last
  double decode0 = 0, readerWait = 0, warpDriver = 0, warpAll = 0, luma = 0, seam = 0, diffs = 0, blend = 0,
         compose = 0, tail = 0;
  double after = 0;  // driver's end to the request's return
};

struct OurResult {
  bool ok = false;
  int frames = 0;
  double wait = 0, maxRequest = 0;
  Stages st;
  long baseKb = 0, openclKb = 0, peakKb = 0, storeKb = 0;
  long sweepPeakKb = 0, stitchPeakKb = 0;  // sampled RSS peaks before / during the last request
  unsigned panoW = 0, panoH = 0, panoBytes = 0;
};

Stages stagesFrom(const LogTimes& log, double lastStart) {
  Stages s;
  const size_t n = std::min(log.count.load(), log.lines.size());
  const Line* L = log.lines.data();
  size_t make = n, join = n, start = n, end = n;
  for (size_t i = 0; i < n; ++i) {
    if (L[i].t < lastStart) continue;
    if (make == n && has(L[i], " make panorama result now")) make = i;
    if (make < n && join == n && has(L[i], "OVRA_panorama_stitching_makePanoramaResult,")) join = i;
    if (join < n && start == n && has(L[i], " Start panorama stitching")) start = i;
    if (start < n && has(L[i], "Completed panorama stitching")) end = i;
  }
  if (make == n || join == n || start == n || end == n) return s;
  double regDone = L[make].t;
  for (size_t i = make; i < join; ++i)
    if (has(L[i], "handleMsg")) regDone = L[i].t;
  s.registration = regDone - lastStart;
  s.pause = L[join].t - regDone;
  s.setup = L[start].t - L[join].t;
  s.loop = L[end].t - L[start].t;
  // Driver intervals: a stage runs from its line to the next line of the driver thread.
  auto nextDriver = [&](size_t i) {
    for (size_t k = i + 1; k <= end; ++k)
      if (L[k].driver) return k;
    return end;
  };
  double warpStart[2] = {-1, -1};
  size_t lastBlend = 0;
  for (size_t i = start; i < end; ++i) {
    const Line& l = L[i];
    if (!has(l, "start dornImageWarping") && !has(l, "end dornImageWarping") && !l.driver) {
      continue;
    }
    if (has(l, "start dornImageWarping")) warpStart[l.driver] = l.t;
    if (has(l, "end dornImageWarping") && warpStart[l.driver] >= 0) {
      s.warpAll += l.t - warpStart[l.driver];
      if (l.driver) s.warpDriver += l.t - warpStart[1];
      warpStart[l.driver] = -1;
    }
    if (!l.driver) continue;
    const double d = L[nextDriver(i)].t - l.t;
    if (has(l, "aImgNo = ")) (strcmp(l.text, "aImgNo = 0\n") == 0 ? s.decode0 : s.readerWait) += d;
    if (has(l, "Luma compensation")) s.luma += d;
    if (has(l, "Seam finding")) s.seam += d;
    if (has(l, "Image blending:")) s.diffs += d;
    if (has(l, "before dornMultithreadImageBlendingV")) s.blend += d;
    if (has(l, "fter dornMultithreadImageBlendingV")) {
      if (i > lastBlend) lastBlend = i;
      s.compose += d;
    }
  }
  // The last frame has no strip of its own: from its blend on, the driver composes it,
  // turns it, streams it and ends the JPEG.
  if (lastBlend > start) {
    s.compose -= L[nextDriver(lastBlend)].t - L[lastBlend].t;
    s.tail = L[end].t - L[lastBlend].t;
  }
  return s;
}

OurResult runOurs(const Frames& f, bool paced, double interval) {
  OurResult res;
  res.frames = static_cast<int>(f.data.size());
  const long startKb = rssKb();
  for (const auto& d : f.data) res.storeKb += static_cast<long>(d.size()) / 1024;
  LogTimes log;
  g_log = &log;
  ovraLogSetHook(logHook, nullptr);
  using namespace OVRA;
  Context* context = Context::newInstance(static_cast<OperationMode>(0));
  StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(kRefWidth);
  config.sDim.nHeight = static_cast<uint32_t>(kRefHeight);
  config.projection = OVRA_PANO_PROJECTION_CYLINDRICAL;
  PanoramaStitching* inst = context != nullptr
                                ? PanoramaStitching::newInstance(context, config, nullptr, nullptr)
                                : nullptr;
  if (inst == nullptr) {
    fprintf(stderr, "no stitching instance (OpenCL?)\n");
    return res;
  }
  res.baseKb = rssKb();
  res.openclKb = res.baseKb - startKb;
  resetPeak();
  const long peakBefore = peakKb();
  const int n = res.frames;
  // Samples RSS every 2 ms to tell whether the peak falls in the sweep or the final stitch.
  std::atomic<bool> sampling{true}, inLast{false};
  std::atomic<long> sweepPeak{0}, stitchPeak{0};
  std::thread sampler([&] {
    while (sampling) {
      const long kb = rssKb();
      std::atomic<long>& peak = inLast ? stitchPeak : sweepPeak;
      if (kb > peak) peak = kb;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const Clock::time_point t0 = Clock::now();
  double lastStart = 0;
  bool ok = true;
  for (int i = 0; i < n && ok; ++i) {
    if (paced) std::this_thread::sleep_until(t0 + std::chrono::duration<double>(i * interval));
    const std::vector<uint8_t>& data = f.data[static_cast<size_t>(i)];
    _KeyFrameJPEG jpeg{const_cast<uint8_t*>(data.data()), static_cast<uint32_t>(data.size())};
    _Image image{};
    image.pPtr = const_cast<uint8_t*>(data.data());
    image.sDim.nWidth = static_cast<uint32_t>(f.width);
    image.sDim.nHeight = static_cast<uint32_t>(f.height);
    image.sDim.nStrides[0] = image.sDim.nStrides[1] = image.sDim.nWidth;
    image.clrFormat = OVRA_COLORFORMAT_YUV_NV21;
    _KeyFrame frame{};
    frame.type = f.jpeg ? OVRA_KEYFRAMETYPE_JPEG : OVRA_KEYFRAMETYPE_RAW;
    if (f.jpeg)
      frame.u.pKeyFrameJPEG = &jpeg;
    else
      frame.u.pKeyFrameRaw = &image;
    // The tracker reports the position with the sign of the scene's motion.
    const int x = static_cast<int>(std::lround(-f.positions[static_cast<size_t>(i)]));
    const bool last = i == n - 1;
    const Clock::time_point a = Clock::now();
    if (last) {
      lastStart = seconds(log.start, a);
      inLast = true;
    }
    StitchingOutput out;
    ok = inst->Run_Sync(StitchingInput{&frame, x, 0, last ? 2u : 0u,
                                       OVRA_PANO_DIRECTION_HORIZONTAL},
                        out) == OVRA_SUCCESS;
    const double took = seconds(a, Clock::now());
    if (last)
      res.wait = took;
    else
      res.maxRequest = std::max(res.maxRequest, took);
  }
  sampling = false;
  sampler.join();
  res.sweepPeakKb = sweepPeak;
  res.stitchPeakKb = stitchPeak;
  unsigned int size = 0;
  if (ok && inst->GetPanoramaResult(nullptr, &size) == OVRA_SUCCESS && size > 40) {
    std::vector<uint8_t> file(size);
    inst->GetPanoramaResult(file.data(), &size);
    res.panoBytes = size;
#if OVRA_HAVE_OPENCV
    if (g_comparePrefix != nullptr) comparePanoramas(file, g_comparePrefix + g_saveName + ".jpg");
#endif
    if (g_savePrefix != nullptr) {
      const std::string path = g_savePrefix + g_saveName;
      if (FILE* out = fopen((path + ".jpg").c_str(), "wb")) {
        fwrite(file.data(), 1, file.size(), out);
        fclose(out);
      }
#if OVRA_HAVE_OPENCV
      // An upright, smaller copy to look at.
      cv::Mat pano = cv::imdecode(file, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
      if (!pano.empty()) {
        cv::rotate(pano, pano, cv::ROTATE_90_COUNTERCLOCKWISE);
        cv::resize(pano, pano, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
        cv::imwrite(path + ".png", pano);
      }
#endif
    }
    // Start of frame: the JPEG holds the panorama on its side.
    for (size_t i = 2; i + 8 < file.size(); ++i)
      if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC1)) {
        res.panoH = static_cast<unsigned>(file[i + 5] << 8 | file[i + 6]);
        res.panoW = static_cast<unsigned>(file[i + 7] << 8 | file[i + 8]);
        break;
      }
    res.ok = true;
  }
  res.peakKb = peakKb();
  if (peakBefore > res.baseKb) res.peakKb = std::max(res.peakKb, peakBefore);  // reset refused
  PanoramaStitching::deleteInstance(inst);
  Context::deleteInstance(context);
  ovraLogSetHook(nullptr, nullptr);
  g_log = nullptr;
  res.st = stagesFrom(log, lastStart);
  if (g_dumpLog)
    for (size_t i = 0; i < std::min(log.count.load(), log.lines.size()); ++i)
      if (log.lines[i].t >= lastStart)
        fprintf(stderr, "%9.4f %c %s\n", log.lines[i].t - lastStart, log.lines[i].driver ? 'D' : '-',
                log.lines[i].text);
  return res;
}

// ---- OpenCV -------------------------------------------------------------------------------

struct CvResult {
  bool ok = false;
  double whole = 0;
  long peakKb = 0;
  int panoW = 0, panoH = 0;
};

CvResult runOpenCv(const Frames& f) {
  CvResult res;
#if OVRA_HAVE_OPENCV
  cv::ocl::setUseOpenCL(false);  // the CPU OpenCL runtime here would only slow it down
  const long base = rssKb();
  resetPeak();
  const Clock::time_point a = Clock::now();
  std::vector<cv::Mat> images;
  for (const auto& d : f.data) {
    if (f.jpeg) {
      images.push_back(cv::imdecode(cv::Mat(1, static_cast<int>(d.size()), CV_8U,
                                            const_cast<uint8_t*>(d.data())),
                                    cv::IMREAD_COLOR));
    } else {
      cv::Mat nv21(f.height * 3 / 2, f.width, CV_8U, const_cast<uint8_t*>(d.data()));
      cv::Mat bgr;
      cv::cvtColor(nv21, bgr, cv::COLOR_YUV2BGR_NV21);
      images.push_back(bgr);
    }
  }
  cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
  stitcher->setWarper(cv::makePtr<cv::CylindricalWarper>());
  cv::Mat pano;
  const cv::Stitcher::Status status = stitcher->stitch(images, pano);
  std::vector<uint8_t> jpeg;
  if (status == cv::Stitcher::OK) cv::imencode(".jpg", pano, jpeg, {cv::IMWRITE_JPEG_QUALITY, 80});
  res.whole = seconds(a, Clock::now());
  res.peakKb = peakKb() - base;
  res.ok = status == cv::Stitcher::OK;
  res.panoW = pano.cols;
  res.panoH = pano.rows;
  if (g_savePrefix != nullptr && res.ok) {
    cv::resize(pano, pano, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
    cv::imwrite(g_savePrefix + g_saveName + "_opencv.png", pano);
  }

#else
  (void)f;
#endif
  return res;
}

// Runs fn in a forked child and hands its plain result back through a pipe.
template <class R, class Fn>
bool inChild(Fn fn, R* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    R r = fn();
    const ssize_t w = write(fds[1], &r, sizeof r);
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fds[1]);
  size_t got = 0;
  char* p = reinterpret_cast<char*>(out);
  for (ssize_t k; got < sizeof(R) && (k = read(fds[0], p + got, sizeof(R) - got)) > 0;)
    got += static_cast<size_t>(k);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof(R) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double mb(long kb) { return kb / 1024.0; }

void printOurs(const char* name, const OurResult& r) {
  const Stages& s = r.st;
  printf("%s: %s\n", name, r.ok ? "" : "FAILED");
  printf("  wait after last frame        %7.3f s\n", r.wait);
  printf("    registration drain         %7.3f s\n", s.registration);
  printf("    registration pause         %7.3f s   (the thread's closing sleep)\n", s.pause);
  printf("    set-up                     %7.3f s\n", s.setup);
  printf("    frame loop                 %7.3f s\n", s.loop);
  printf("      frame 0 decode           %7.3f s\n", s.decode0);
  printf("      wait for reader          %7.3f s   (decode thread and reader run ahead)\n",
         s.readerWait);
  printf("      warp on driver           %7.3f s   (all warps %.3f s)\n", s.warpDriver, s.warpAll);
  printf("      luma compensation        %7.3f s\n", s.luma);
  printf("      seam finding             %7.3f s\n", s.seam);
  printf("      seam differences         %7.3f s\n", s.diffs);
  printf("      blending                 %7.3f s\n", s.blend);
  printf("      compose, strip hand-off  %7.3f s\n", s.compose);
  printf("      last strip, JPEG end     %7.3f s\n", s.tail);
  printf("    after the driver           %7.3f s\n",
         r.wait - s.registration - s.pause - s.setup - s.loop);
  printf("  wait minus pause             %7.3f s\n", r.wait - s.pause);
  printf("  largest key-frame request    %7.3f s\n", r.maxRequest);
  printf("  peak memory                  %7.1f MB with the OpenCL share (%.1f MB), %.1f MB "
         "without\n",
         mb(r.peakKb - r.baseKb + r.openclKb), mb(r.openclKb), mb(r.peakKb - r.baseKb));
  printf("    sampled peaks              %7.1f MB during the sweep, %.1f MB in the last request\n",
         mb(r.sweepPeakKb - r.baseKb), mb(r.stitchPeakKb - r.baseKb));
  printf("  key frames as handed in      %7.1f MB\n", mb(r.storeKb));
  printf("  panorama                     %u x %u (JPEG on its side: %u x %u), %u bytes\n",
         r.panoH, r.panoW, r.panoW, r.panoH, r.panoBytes);
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a <= s.size()) {
    size_t b = s.find(',', a);
    if (b == std::string::npos) b = s.size();
    if (b > a) out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

bool contains(const std::vector<std::string>& v, const char* s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sizes{"1080p"}, formats{"jpeg"}, feeds{"paced", "b2b"};
  int frameOverride = 0;
  // Reference pixels between key frames: 6.1 deg with focal 1500, so that 30 frames make
  // a half turn, about what a phone sweeps.
  double step = 160;
  bool opencv = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&](const char* key) -> const char* {
      const size_t n = strlen(key);
      return a.compare(0, n, key) == 0 ? argv[i] + n : nullptr;  // argv outlives the loop
    };
    if (const char* v = val("--sizes=")) sizes = split(v);
    else if (const char* v = val("--formats=")) formats = split(v);
    else if (const char* v = val("--feeds=")) feeds = split(v);
    else if (const char* v = val("--frames=")) frameOverride = atoi(v);
    else if (const char* v = val("--step=")) step = atof(v);
    else if (const char* v = val("--opencv=")) opencv = atoi(v) != 0;
    else if (a == "--dump") g_dumpLog = true;
    else if (const char* v = val("--save=")) g_savePrefix = v;
    else if (const char* v = val("--compare=")) g_comparePrefix = v;
    else if (a == "--all") {
      sizes = {"1080p", "12mp"};
      formats = {"jpeg", "nv21"};
      feeds = {"paced", "b2b"};
    } else {
      fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  auto texture = cylinderTexture();
  if (!texture) {
    fprintf(stderr, "photos missing under %s\n", ovratest::dataPath("photos").c_str());
    return 1;
  }
  const double interval = (step / kRefFocal) * 180.0 / M_PI / kPanDegPerSecond;
  printf("Key frames %.0f reference pixels (%.1f deg) apart; at %.0f deg/s one every %.3f s\n",
         step, step / kRefFocal * 180 / M_PI, kPanDegPerSecond, interval);
  std::vector<std::string> ratios;
  for (const std::string& size : sizes) {
    const bool big = size == "12mp";
    const int w = big ? 4000 : 1920, h = big ? 3000 : 1080;
    const int frames = frameOverride > 0 ? frameOverride : big ? 10 : 30;
    // Fills the OpenCL runtime's kernel cache for this size, so no run pays its compiler.
    {
      Frames warm = renderSweep(*texture, 3, step, w, h, true);
      OurResult r;
      inChild<OurResult>(
          [&] {
            g_savePrefix = g_comparePrefix = nullptr;
            return runOurs(warm, false, 0);
          },
          &r);
    }
    for (const std::string& format : formats) {
      const Frames f = renderSweep(*texture, frames, step, w, h, format == "jpeg");
      const std::string label = std::to_string(frames) + " x " + std::to_string(w) + "x" +
                                std::to_string(h) + " " + format;
      double pacedWait = 0;
      for (const std::string& feed : feeds) {
        const bool paced = feed == "paced";
        OurResult r;
        g_saveName = size + "_" + format + "_" + feed;
        if (!inChild<OurResult>([&] { return runOurs(f, paced, interval); }, &r)) r.ok = false;
        printOurs((label + (paced ? ", 30 deg/s pace" : ", back to back")).c_str(), r);
        // The ratio takes the paced wait, the one a user feels, when it ran.
        if (paced || !contains(feeds, "paced")) pacedWait = r.wait;
      }
      if (opencv && OVRA_HAVE_OPENCV) {
        CvResult c;
        g_saveName = size + "_" + format;
        if (!inChild<CvResult>([&] { return runOpenCv(f); }, &c)) c.ok = false;
        printf("%s, OpenCV cv::Stitcher (PANORAMA, cylindrical): %s\n", label.c_str(),
               c.ok ? "" : "FAILED");
        printf("  whole job                    %7.3f s\n", c.whole);
        printf("  peak memory                  %7.1f MB\n", mb(c.peakKb));
        printf("  panorama                     %d x %d\n", c.panoW, c.panoH);
        if (c.ok && pacedWait > 0) {
          char line[160];
          snprintf(line, sizeof line, "  %-50s %s / %s = %.2f", label.c_str(), "OpenCV whole",
                   "our wait", c.whole / pacedWait);
          ratios.push_back(line);
        }
      }
    }
  }
  if (!ratios.empty()) {
    printf("\nRatios (baseline time / other time; above 1 means the other is faster)\n");
    for (const std::string& l : ratios) printf("%s\n", l.c_str());
  }
  return 0;
}
