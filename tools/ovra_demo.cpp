// Demo of the library through its exported interface, as a camera app uses it.
//
// Camera sweep (the default): a camera turning in front of a real photograph gives
// viewfinder frames; each is tracked with PanoramaTracking, and at the tracker's cue the
// full-resolution key frame of that same camera pose goes to PanoramaStitching with the
// tracked position and direction. The panorama is written to panorama_sweep.jpg.
// Bundled sequences: the hand-held photos of ../shared/data/sequences (or the folders given
// with -s DIR) are stitched with the positions of their positions.txt into
// panorama_<folder>.jpg.
//
// For every panorama it prints the frames given and used, the wait after the last frame
// and where the file went. Exits non-zero when any stitch fails.
//
//   ovra_demo [-v] [-j] [-o DIR] [-p PHOTO.jpg] [-s DIR]... [--sweep-only|--sequences-only]
//     -v debug log lines, -j key frames as JPEG (default NV21), -o output folder (default .)
#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ovra/ovraPanorama.h"
#include "platform/util/log_switches.h"
#include "support/sweep_renderer.h"

namespace {

struct Options {
  std::string photo = std::string(OVRA_TEST_DATA_DIR) + "/photos/Path.jpg";
  std::vector<std::string> sequences;
  std::string outDir = ".";
  bool jpeg = false;
  bool sweep = true, bundled = true;
};

// ---- the final stitch: frames used, from the stitcher's own log lines ------------------

std::mutex g_logMutex;
int g_framesUsed = -1;

// The leading registered frames: "... image number is recalculated from N to M according
// registration status"; then the placement may cut the panorama before frame j:
// "keyframe j overlap with previous ... check fail ..., cut here", keeping frames 0 .. j-1.
void onLogLine(int, const char*, const char* message, void*) {
  int from = 0, to = 0, cut = 0;
  const char* p = strstr(message, "recalculated from ");
  if (p != nullptr && sscanf(p, "recalculated from %d to %d", &from, &to) == 2) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_framesUsed = to;
  } else if (strstr(message, "cut here") != nullptr &&
             sscanf(message, "keyframe %d overlap with previous", &cut) == 1) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    if (g_framesUsed < 0 || cut < g_framesUsed) g_framesUsed = cut;
  }
}

// EXIF orientation of a JPEG (1 when it has none): 5 to 8 turn the image by 90 degrees.
int jpegOrientation(jpeg_decompress_struct* info) {
  for (jpeg_saved_marker_ptr m = info->marker_list; m != nullptr; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || memcmp(m->data, "Exif\0\0", 6) != 0)
      continue;
    const unsigned char* t = m->data + 6;
    const size_t len = m->data_length - 6;
    const bool le = t[0] == 'I';
    auto u16 = [&](size_t o) { return le ? t[o] | t[o + 1] << 8 : t[o] << 8 | t[o + 1]; };
    auto u32 = [&](size_t o) {
      return le ? u16(o) | static_cast<size_t>(u16(o + 2)) << 16
                : static_cast<size_t>(u16(o)) << 16 | u16(o + 2);
    };
    const size_t ifd = u32(4);
    if (ifd + 2 > len) return 1;
    const int entries = u16(ifd);
    for (int e = 0; e < entries && ifd + 2 + 12 * (e + 1) <= len; ++e) {
      const size_t at = ifd + 2 + 12 * static_cast<size_t>(e);
      if (u16(at) == 0x0112) return u16(at + 8);
    }
  }
  return 1;
}

// One key frame as the app hands it over: NV21 pixels or a JPEG stream.
struct KeyFrame {
  std::vector<unsigned char> bytes;
  int width = 0, height = 0;
  bool jpeg = false;
};

// Feeds one key frame; the stitching instance reads it before Run_Sync returns.
int feed(OVRA::PanoramaStitching* stitching, KeyFrame& frame, int x, int y, int direction,
         uint32_t flags) {
  OVRA::_Image image{};
  OVRA::_KeyFrameJPEG jpeg{frame.bytes.data(), static_cast<uint32_t>(frame.bytes.size())};
  OVRA::_KeyFrame key{};
  if (frame.jpeg) {
    key.type = OVRA::OVRA_KEYFRAMETYPE_JPEG;
    key.u.pKeyFrameJPEG = &jpeg;
  } else {
    image.pPtr = frame.bytes.data();
    image.sDim.nWidth = static_cast<uint32_t>(frame.width);
    image.sDim.nHeight = static_cast<uint32_t>(frame.height);
    image.sDim.nStrides[0] = image.sDim.nStrides[1] = image.sDim.nWidth;
    image.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    key.type = OVRA::OVRA_KEYFRAMETYPE_RAW;
    key.u.pKeyFrameRaw = &image;
  }
  OVRA::StitchingInput input{&key, x, y, flags, direction};
  OVRA::StitchingOutput out;
  return stitching->Run_Sync(input, out);
}

// Ends the sweep, fetches the panorama and writes it. `given` counts the key frames fed.
bool finish(OVRA::PanoramaStitching* stitching, const char* name, int given,
            const std::string& outPath) {
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_framesUsed = -1;
  }
  ovraLogSetHook(onLogLine, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  OVRA::StitchingInput last{nullptr, 0, 0, OVRA::OVRA_PANO_FLAG_LAST_FRAME,
                            OVRA::OVRA_PANO_DIRECTION_HORIZONTAL};
  OVRA::StitchingOutput none;
  int status = stitching->Run_Sync(last, none);
  unsigned int size = 0;
  std::vector<unsigned char> result;
  if (status == OVRA::OVRA_SUCCESS) status = stitching->GetPanoramaResult(nullptr, &size);
  if (status == OVRA::OVRA_SUCCESS) {
    result.resize(size);
    status = stitching->GetPanoramaResult(result.data(), &size);
  }
  const double wait = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ovraLogSetHook(nullptr, nullptr);
  int used;
  {
    std::lock_guard<std::mutex> lock(g_logMutex);
    used = g_framesUsed >= 0 ? g_framesUsed : given;  // one frame skips the placement step
  }
  if (status != OVRA::OVRA_SUCCESS || size == 0) {
    fprintf(stderr, "ovra_demo: %s: stitching failed, status 0x%08X after %.2f s\n", name,
            static_cast<unsigned>(status), wait);
    return false;
  }
  FILE* file = fopen(outPath.c_str(), "wb");
  const bool written = file != nullptr && fwrite(result.data(), 1, size, file) == size;
  if (file != nullptr && fclose(file) != 0) return false;
  if (!written) {
    fprintf(stderr, "ovra_demo: %s: cannot write %s\n", name, outPath.c_str());
    return false;
  }
  // A stitched JPEG holds the panorama on its side and its orientation tag turns it for
  // viewers; a one-frame panorama is the frame as it stands, without the tag.
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, result.data(), size);
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  const bool sideways = jpegOrientation(&info) >= 5;
  printf("ovra_demo: %s: %d frames given, %d used, %.2f s after the last frame -> %s "
         "(%u bytes, panorama %ux%u)\n",
         name, given, used, wait, outPath.c_str(), size,
         sideways ? info.image_height : info.image_width,
         sideways ? info.image_width : info.image_height);
  jpeg_destroy_decompress(&info);
  return true;
}

// ---- camera sweep ------------------------------------------------------------------------

constexpr int kViewW = 640, kViewH = 360;  // viewfinder
constexpr int kKeyScale = 2;               // key frames 1280 x 720, the same field of view
constexpr double kSpeed = 9;               // viewfinder pixels per frame
constexpr double kTurn = 1600;             // viewfinder pixels the camera turns in all
constexpr float kFov = 65.0f;              // horizontal field of view, degrees

// Renders, tracks and stitches one sweep; false when a step fails.
bool runCameraSweep(OVRA::Context* context, const Options& opt) {
  auto photo = ovratest::loadPhoto(opt.photo);
  if (!photo) {
    fprintf(stderr, "ovra_demo: cannot read photo %s\n", opt.photo.c_str());
    return false;
  }
  ovratest::SweepSpec settings;
  settings.motion = ovratest::SweepMotion::kTurn;
  settings.viewWidth = kViewW;
  settings.viewHeight = kViewH;
  settings.focal = 0.5 * kViewW / std::tan(kFov * M_PI / 360.0);
  settings.sweepLength = kTurn;
  settings.photoPerPixel = 0.9;
  const ovratest::SweepScene scene(photo, settings);
  const std::vector<double> poses =
      ovratest::sweepPositions(settings, static_cast<int>(kTurn / kSpeed) + 1, kSpeed, 0.1);

  OVRA::TrackingConfiguration tc{};
  tc.sDim.nWidth = kViewW;
  tc.sDim.nHeight = kViewH;
  tc.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  tc.cameraFOV = kFov;
  OVRA::PanoramaTracking* tracking = OVRA::PanoramaTracking::newInstance(context, tc, nullptr, nullptr);
  OVRA::StitchingConfiguration sc{};
  sc.sDim.nWidth = kViewW;  // positions come in viewfinder pixels
  sc.sDim.nHeight = kViewH;
  sc.projection = OVRA::OVRA_PANO_PROJECTION_CYLINDRICAL;
  OVRA::PanoramaStitching* stitching =
      tracking ? OVRA::PanoramaStitching::newInstance(context, sc, nullptr, nullptr) : nullptr;
  if (tracking == nullptr || stitching == nullptr) {
    fprintf(stderr, "ovra_demo: no %s instance\n", tracking ? "stitching" : "tracking");
    OVRA::PanoramaTracking::deleteInstance(tracking);
    return false;
  }
  printf("ovra_demo: sweep: %zu viewfinder frames %dx%d turning across %s, key frames %dx%d %s\n",
         poses.size(), kViewW, kViewH, opt.photo.c_str(), kViewW * kKeyScale, kViewH * kKeyScale,
         opt.jpeg ? "JPEG" : "NV21");
  bool ok = true;
  int given = 0;
  std::vector<uint8_t> view;
  for (size_t i = 0; i < poses.size() && ok; ++i) {
    scene.renderNv21(poses[i], kViewW, kViewH, 0, 1.5, static_cast<uint32_t>(i + 1), &view);
    OVRA::_Image image{};
    image.pPtr = view.data();
    image.sDim.nWidth = kViewW;
    image.sDim.nHeight = kViewH;
    image.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    OVRA::TrackingOutput out{};
    const int status = tracking->Run_Sync(OVRA::TrackingInput{&image, 0, 0}, out);
    if (status != OVRA::OVRA_SUCCESS) {
      fprintf(stderr, "ovra_demo: sweep: frame %zu: tracking status 0x%08X\n", i,
              static_cast<unsigned>(status));
      ok = false;
      break;
    }
    if (!out.isKeyFrame) continue;
    // The cue: take the full-resolution frame at this same pose.
    KeyFrame key;
    key.width = kViewW * kKeyScale;
    key.height = kViewH * kKeyScale;
    key.jpeg = opt.jpeg;
    if (opt.jpeg)
      key.bytes = scene.renderJpeg(poses[i], key.width, key.height, 92);
    else
      scene.renderNv21(poses[i], key.width, key.height, 0, 0.0, 0, &key.bytes);
    const int fed = feed(stitching, key, out.x, out.y, out.direction, 0);
    printf("  frame %3zu: key frame %d at x=%d y=%d (camera at %.0f), direction %d%s\n", i,
           given, out.x, out.y, poses[i], out.direction,
           fed == OVRA::OVRA_SUCCESS ? "" : " refused");
    if (fed != OVRA::OVRA_SUCCESS)
      fprintf(stderr, "ovra_demo: sweep: key frame %d: status 0x%08X\n", given,
              static_cast<unsigned>(fed));
    else
      ++given;
  }
  OVRA::TrackingOutput out{};
  tracking->Run_Sync(OVRA::TrackingInput{nullptr, 0, OVRA::OVRA_PANO_FLAG_LAST_FRAME}, out);
  OVRA::PanoramaTracking::deleteInstance(tracking);
  ok = ok && finish(stitching, "sweep", given, opt.outDir + "/panorama_sweep.jpg");
  OVRA::PanoramaStitching::deleteInstance(stitching);
  return ok;
}

// ---- bundled sequences -------------------------------------------------------------------

// Decodes a JPEG file through libjpeg's ordinary colour path into packed rows of `space`.
bool decodeJpeg(const std::string& path, J_COLOR_SPACE space, int* width, int* height,
                std::vector<unsigned char>* pixels) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = space;
  jpeg_start_decompress(&info);
  *width = static_cast<int>(info.output_width);
  *height = static_cast<int>(info.output_height);
  const size_t rowBytes = static_cast<size_t>(*width) * info.output_components;
  pixels->resize(rowBytes * *height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels->data() + static_cast<size_t>(info.output_scanline) * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  fclose(file);
  return true;
}

// NV21 of a JPEG file (any subsampling), cropped to even width and height.
bool loadNv21(const std::string& path, KeyFrame* out) {
  int w = 0, h = 0;
  std::vector<unsigned char> ycc;
  if (!decodeJpeg(path, JCS_YCbCr, &w, &h, &ycc)) return false;
  out->width = w & ~1;
  out->height = h & ~1;
  const int W = out->width, H = out->height;
  out->bytes.assign(static_cast<size_t>(W) * H * 3 / 2, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      out->bytes[static_cast<size_t>(y) * W + x] = ycc[(static_cast<size_t>(y) * w + x) * 3];
  unsigned char* chroma = out->bytes.data() + static_cast<size_t>(W) * H;
  for (int y = 0; y < H; y += 2)
    for (int x = 0; x < W; x += 2) {
      int cb = 0, cr = 0;
      for (int k = 0; k < 4; ++k) {
        const unsigned char* p = &ycc[(static_cast<size_t>(y + k / 2) * w + x + k % 2) * 3];
        cb += p[1];
        cr += p[2];
      }
      chroma[static_cast<size_t>(y / 2) * W + x] = static_cast<unsigned char>((cr + 2) / 4);
      chroma[static_cast<size_t>(y / 2) * W + x + 1] = static_cast<unsigned char>((cb + 2) / 4);
    }
  return true;
}

// The file as it stands, with its size from the header.
bool loadJpeg(const std::string& path, KeyFrame* out) {
  std::ifstream in(path, std::ios::binary);
  out->bytes.assign(std::istreambuf_iterator<char>(in), {});
  std::vector<unsigned char> gray;
  out->jpeg = true;
  return !out->bytes.empty() && decodeJpeg(path, JCS_GRAYSCALE, &out->width, &out->height, &gray);
}

struct Placed {
  std::string file;
  int x = 0, y = 0;
};

// "file x y" lines of positions.txt (# starts a comment), in order.
std::vector<Placed> readPositions(const std::string& dir) {
  std::vector<Placed> list;
  std::ifstream in(dir + "/positions.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Placed p;
    if (fields >> p.file >> p.x >> p.y) list.push_back(p);
  }
  return list;
}

// Stitches one folder with its positions and writes panorama_<folder>.jpg.
bool stitchSequence(OVRA::Context* context, const std::string& dir, const Options& opt) {
  const std::string name = dir.substr(dir.find_last_of('/') + 1);
  const std::vector<Placed> placed = readPositions(dir);
  if (placed.empty()) {
    fprintf(stderr, "ovra_demo: %s: no positions in %s/positions.txt\n", name.c_str(), dir.c_str());
    return false;
  }
  std::vector<KeyFrame> frames(placed.size());
  for (size_t i = 0; i < placed.size(); ++i) {
    const std::string path = dir + "/" + placed[i].file;
    const bool read = opt.jpeg ? loadJpeg(path, &frames[i]) : loadNv21(path, &frames[i]);
    if (!read || frames[i].width != frames[0].width || frames[i].height != frames[0].height) {
      fprintf(stderr, "ovra_demo: %s: cannot use %s\n", name.c_str(), path.c_str());
      return false;
    }
  }
  OVRA::StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(frames[0].width);  // positions in frame pixels
  config.sDim.nHeight = static_cast<uint32_t>(frames[0].height);
  config.projection = OVRA::OVRA_PANO_PROJECTION_CYLINDRICAL;
  OVRA::PanoramaStitching* stitching =
      OVRA::PanoramaStitching::newInstance(context, config, nullptr, nullptr);
  if (stitching == nullptr) {
    fprintf(stderr, "ovra_demo: no stitching instance\n");
    return false;
  }
  bool ok = true;
  for (size_t i = 0; i < frames.size() && ok; ++i) {
    const int status = feed(stitching, frames[i], placed[i].x, placed[i].y,
                            OVRA::OVRA_PANO_DIRECTION_HORIZONTAL, 0);
    if (status != OVRA::OVRA_SUCCESS) {
      fprintf(stderr, "ovra_demo: %s: %s refused, status 0x%08X\n", name.c_str(),
              placed[i].file.c_str(), static_cast<unsigned>(status));
      ok = false;
    }
  }
  ok = ok && finish(stitching, name.c_str(), static_cast<int>(frames.size()),
                    opt.outDir + "/panorama_" + name + ".jpg");
  OVRA::PanoramaStitching::deleteInstance(stitching);
  return ok;
}

bool runSequences(OVRA::Context* context, const Options& opt) {
  bool ok = true;
  for (const std::string& dir : opt.sequences) ok = stitchSequence(context, dir, opt) && ok;
  return ok;
}

bool parseOptions(int argc, char** argv, Options* opt) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "-v") {
      ovraLogSetMinPriority(3);
    } else if (a == "-j") {
      opt->jpeg = true;
    } else if (a == "-o" && hasValue) {
      opt->outDir = argv[++i];
    } else if (a == "-p" && hasValue) {
      opt->photo = argv[++i];
    } else if (a == "-s" && hasValue) {
      opt->sequences.push_back(argv[++i]);
    } else if (a == "--sweep-only") {
      opt->bundled = false;
    } else if (a == "--sequences-only") {
      opt->sweep = false;
    } else {
      fprintf(stderr,
              "usage: ovra_demo [-v] [-j] [-o DIR] [-p PHOTO.jpg] [-s DIR]... "
              "[--sweep-only|--sequences-only]\n");
      return false;
    }
  }
  if (opt->sequences.empty() && opt->bundled)
    for (const char* name : {"daeyun_hill", "daeyun_ledge", "daeyun_pier", "arches_a"})
      opt->sequences.push_back(std::string(OVRA_TEST_DATA_DIR) + "/sequences/" + name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (!parseOptions(argc, argv, &opt)) return 2;
  OVRA::Context* context = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  if (context == nullptr) {
    fprintf(stderr, "ovra_demo: no context\n");
    return 1;
  }
  char version[16];
  OVRA::Utils::GetVersion(version, sizeof(version));
  printf("ovra_demo: libovraPanorama %s\n", version);
  bool ok = true;
  if (opt.sweep) ok = runCameraSweep(context, opt) && ok;
  ok = runSequences(context, opt) && ok;
  OVRA::Context::deleteInstance(context);
  return ok ? 0 : 1;
}
