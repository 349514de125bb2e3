// Demo of the library through its public interface only: creates a context, prints the
// version, and tracks a sweep panning across a real photo (half the frames with
// Run_Sync, half with Run_Async and a callback), printing every key frame, the position
// every ten frames beside the true scene shift, and where the sweep ended.
// Then stitches each bundled hand-held sequence (or the folders given with -s DIR) into
// a panorama JPEG, fed as NV21 key frames, and writes it to panorama_<folder>.jpg in the
// output folder (-o DIR, default the current folder).
// Options: -v for debug log lines; a JPEG path to pan across another photo.
#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

#include "ovra/ovraPanorama.h"
#include "platform/log_switches.h"

namespace {

constexpr int kViewW = 640, kViewH = 480;
constexpr int kFrames = 60, kStep = 6;  // viewfinder pixels per frame

struct Gray {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

// Decodes a JPEG file into packed rows of `space` (libjpeg's colour path), scaled by
// 1 / denom; false when the file cannot be opened.
bool decodeJpeg(const char* path, J_COLOR_SPACE space, unsigned denom, int* width, int* height,
                std::vector<unsigned char>* pixels) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = space;
  info.scale_num = 1;
  info.scale_denom = denom;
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

bool loadGray(const char* path, Gray* out) {
  // Half size: a 2560-wide photo gives room for a long pan.
  return decodeJpeg(path, JCS_GRAYSCALE, 2, &out->width, &out->height, &out->pixels);
}

// NV21 viewfinder frame: the photo window whose left edge is at `left`, grey chroma.
void cutFrame(const Gray& photo, int left, std::vector<unsigned char>* frame) {
  frame->assign(kViewW * kViewH * 3 / 2, 128);
  const int top = (photo.height - kViewH) / 2;
  for (int y = 0; y < kViewH; ++y)
    memcpy(frame->data() + y * kViewW, photo.pixels.data() + (top + y) * photo.width + left,
           kViewW);
}

std::atomic<int> g_asyncDone{0};
std::atomic<int> g_lastX{0};  // position of the latest async frame (the callback's thread)

void printFrame(int frame, const char* how, const OVRA::TrackingOutput& out) {
  if (out.isKeyFrame)
    printf("  frame %2d (%s): key frame at x=%d y=%d speed=%d direction=%d\n", frame, how, out.x,
           out.y, out.speed, out.direction);
  else if (frame % 10 == 0)
    printf("  frame %2d (%s): x=%d y=%d (true scene shift %d)\n", frame, how, out.x, out.y,
           -frame * kStep);
}

int onTracked(int status, OVRA::TrackingOutput out, void*, void* request) {
  const int frame = static_cast<int>(reinterpret_cast<intptr_t>(request));
  if (status != OVRA::OVRA_SUCCESS) {
    printf("  frame %2d (async): status 0x%08X\n", frame, static_cast<unsigned>(status));
  } else {
    printFrame(frame, "async", out);
    g_lastX.store(out.x);
  }
  g_asyncDone.fetch_add(1);
  return 0;
}

// NV21 key frame decoded from a JPEG file through libjpeg's colour path (any
// subsampling), cropped to even width and height.
struct Nv21 {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

bool loadNv21(const std::string& path, Nv21* out) {
  int w = 0, h = 0;
  std::vector<unsigned char> ycc;
  if (!decodeJpeg(path.c_str(), JCS_YCbCr, 1, &w, &h, &ycc)) return false;
  out->width = w & ~1;
  out->height = h & ~1;
  const int W = out->width, H = out->height;
  out->pixels.assign(static_cast<size_t>(W) * H * 3 / 2, 128);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out->pixels[static_cast<size_t>(y) * W + x] = ycc[(static_cast<size_t>(y) * w + x) * 3];
  unsigned char* chroma = out->pixels.data() + static_cast<size_t>(W) * H;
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

std::vector<std::string> jpegFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && (name.substr(name.size() - 4) == ".jpg" ||
                              name.substr(name.size() - 4) == ".JPG"))
        files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Stitches the JPEG files of `dir` (left to right in name order) and writes the panorama.
// The frames carry no tracked positions: they are given as if each moved the camera by
// 40 % of a frame, which only steers the colour statistics of the overlaps.
bool stitchSequence(OVRA::Context* context, const std::string& dir, const std::string& outPath) {
  const std::vector<std::string> files = jpegFiles(dir);
  std::vector<Nv21> frames(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!loadNv21(files[i], &frames[i]) || frames[i].width != frames[0].width ||
        frames[i].height != frames[0].height) {
      fprintf(stderr, "ovra_demo: cannot use %s\n", files[i].c_str());
      return false;
    }
  if (frames.empty()) {
    fprintf(stderr, "ovra_demo: no JPEG files in %s\n", dir.c_str());
    return false;
  }
  OVRA::StitchingConfiguration config{};
  config.sDim.nWidth = static_cast<uint32_t>(frames[0].width);
  config.sDim.nHeight = static_cast<uint32_t>(frames[0].height);
  config.projection = OVRA::OVRA_PANO_PROJECTION_CYLINDRICAL;
  OVRA::PanoramaStitching* stitching =
      OVRA::PanoramaStitching::newInstance(context, config, nullptr, nullptr);
  if (stitching == nullptr) {
    fprintf(stderr, "ovra_demo: no stitching instance\n");
    return false;
  }
  const auto t0 = std::chrono::steady_clock::now();
  int status = OVRA::OVRA_SUCCESS;
  for (size_t i = 0; i < frames.size() && status == OVRA::OVRA_SUCCESS; ++i) {
    OVRA::_Image image{};
    image.pPtr = frames[i].pixels.data();
    image.sDim.nWidth = static_cast<uint32_t>(frames[i].width);
    image.sDim.nHeight = static_cast<uint32_t>(frames[i].height);
    image.sDim.nStrides[0] = image.sDim.nStrides[1] = image.sDim.nWidth;
    image.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    OVRA::_KeyFrame frame{};
    frame.u.pKeyFrameRaw = &image;
    frame.type = OVRA::OVRA_KEYFRAMETYPE_RAW;
    const bool last = i + 1 == frames.size();
    OVRA::StitchingInput input{&frame, -static_cast<int>(i) * frames[i].width * 2 / 5, 0,
                               last ? OVRA::OVRA_PANO_FLAG_LAST_FRAME : 0u,
                               OVRA::OVRA_PANO_DIRECTION_HORIZONTAL};
    OVRA::StitchingOutput out;
    status = stitching->Run_Sync(input, out);
  }
  unsigned int size = 0;
  std::vector<unsigned char> result;
  if (status == OVRA::OVRA_SUCCESS) status = stitching->GetPanoramaResult(nullptr, &size);
  if (status == OVRA::OVRA_SUCCESS) {
    result.resize(size);
    status = stitching->GetPanoramaResult(result.data(), &size);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  OVRA::PanoramaStitching::deleteInstance(stitching);
  if (status != OVRA::OVRA_SUCCESS) {
    fprintf(stderr, "ovra_demo: stitching %s failed, status 0x%08X\n", dir.c_str(),
            static_cast<unsigned>(status));
    return false;
  }
  FILE* file = fopen(outPath.c_str(), "wb");
  if (file == nullptr || fwrite(result.data(), 1, result.size(), file) != result.size()) {
    fprintf(stderr, "ovra_demo: cannot write %s\n", outPath.c_str());
    if (file != nullptr) fclose(file);
    return false;
  }
  fclose(file);
  // The JPEG holds the panorama on its side; its orientation tag turns it for viewers.
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, result.data(), result.size());
  jpeg_read_header(&info, TRUE);
  printf("ovra_demo: %zu frames %dx%d -> %s (%u bytes, panorama %ux%u, %.2f s)\n",
         frames.size(), frames[0].width, frames[0].height, outPath.c_str(), size,
         info.image_height, info.image_width, seconds);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string photoPath = std::string(OVRA_TEST_DATA_DIR) + "/photos/Path.jpg";
  std::vector<std::string> sequences;
  std::string outDir = ".";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0)
      ovraLogSetMinPriority(3);
    else if (strcmp(argv[i], "-s") == 0 && i + 1 < argc)
      sequences.push_back(argv[++i]);
    else if (strcmp(argv[i], "-o") == 0 && i + 1 < argc)
      outDir = argv[++i];
    else
      photoPath = argv[i];
  }
  if (sequences.empty())
    for (const char* name : {"daeyun_hill", "daeyun_ledge", "daeyun_pier", "arches_a"})
      sequences.push_back(std::string(OVRA_TEST_DATA_DIR) + "/sequences/" + name);

  OVRA::Context* context = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  if (context == nullptr) {
    fprintf(stderr, "ovra_demo: no context\n");
    return 1;
  }
  char version[16];
  OVRA::Utils::GetVersion(version, sizeof(version));
  printf("ovra_demo: libovraPanorama %s\n", version);

  Gray photo;
  if (!loadGray(photoPath.c_str(), &photo) || photo.width < kViewW + kFrames * kStep ||
      photo.height < kViewH) {
    fprintf(stderr, "ovra_demo: cannot use photo %s\n", photoPath.c_str());
    OVRA::Context::deleteInstance(context);
    return 1;
  }

  OVRA::TrackingConfiguration config{};
  config.sDim.nWidth = kViewW;
  config.sDim.nHeight = kViewH;
  config.clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
  config.cameraFOV = 65.0f;
  OVRA::PanoramaTracking* tracking =
      OVRA::PanoramaTracking::newInstance(context, config, onTracked, nullptr);
  if (tracking == nullptr) {
    fprintf(stderr, "ovra_demo: no tracking instance\n");
    OVRA::Context::deleteInstance(context);
    return 1;
  }

  printf("ovra_demo: panning %d frames of %dx%d, %d px per frame\n", kFrames, kViewW, kViewH,
         kStep);
  // Frames stay alive until the worker has run them: Run_Async only queues.
  std::vector<std::vector<unsigned char>> frames(kFrames);
  std::vector<OVRA::_Image> images(kFrames);
  OVRA::TrackingOutput out{};
  int asyncSent = 0;
  for (int i = 0; i < kFrames; ++i) {
    cutFrame(photo, i * kStep, &frames[i]);
    images[i] = OVRA::_Image{};
    images[i].pPtr = frames[i].data();
    images[i].sDim.nWidth = kViewW;
    images[i].sDim.nHeight = kViewH;
    images[i].clrFormat = OVRA::OVRA_COLORFORMAT_YUV_NV21;
    OVRA::TrackingInput input{&images[i], 0, 0};
    if (i < kFrames / 2) {
      int status = tracking->Run_Sync(input, out);
      if (status != OVRA::OVRA_SUCCESS)
        printf("  frame %2d (sync):  status 0x%08X\n", i, static_cast<unsigned>(status));
      else
        printFrame(i, "sync", out);
      continue;
    }
    // At most five requests are in flight; keep below that rather than be refused.
    while (asyncSent - g_asyncDone.load() >= 4)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int status;
    while (
        (status = tracking->Run_Async(input, reinterpret_cast<void*>(static_cast<intptr_t>(i)))) ==
        OVRA::OVRA_ERROR_PANO_QUEUE_FULL)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (status == OVRA::OVRA_SUCCESS) ++asyncSent;
  }
  while (g_asyncDone.load() < asyncSent) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  OVRA::TrackingInput last{nullptr, 0, OVRA::OVRA_PANO_FLAG_LAST_FRAME};
  int status = tracking->Run_Sync(last, out);
  printf("ovra_demo: sweep ended (status 0x%08X) at x=%d, true scene shift %d px\n",
         static_cast<unsigned>(status), g_lastX.load(), -(kFrames - 1) * kStep);

  OVRA::PanoramaTracking::deleteInstance(tracking);

  int failed = 0;
  for (const std::string& dir : sequences) {
    std::string name = dir.substr(dir.find_last_of('/') + 1);
    if (!stitchSequence(context, dir, outDir + "/panorama_" + name + ".jpg")) ++failed;
  }
  OVRA::Context::deleteInstance(context);
  return failed == 0 ? 0 : 1;
}
