// Demo of the library through its public interface only: creates a context, prints the
// version, and tracks a sweep panning across a real photo (half the frames with
// Run_Sync, half with Run_Async and a callback), printing every key frame, the position
// every ten frames beside the true scene shift, and where the sweep ended.
// Options: -v for debug log lines; a JPEG path to pan across another photo.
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

extern "C" void ovraLogSetMinPriority(int prio);

namespace {

constexpr int kViewW = 640, kViewH = 480;
constexpr int kFrames = 60, kStep = 6;  // viewfinder pixels per frame

struct Gray {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};

bool loadGray(const char* path, Gray* out) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_GRAYSCALE;
  info.scale_num = 1;
  info.scale_denom = 2;  // a 2560-wide photo gives room for a long pan
  jpeg_start_decompress(&info);
  out->width = static_cast<int>(info.output_width);
  out->height = static_cast<int>(info.output_height);
  out->pixels.resize(static_cast<size_t>(out->width) * out->height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out->pixels.data() + static_cast<size_t>(info.output_scanline) * out->width;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  fclose(file);
  return true;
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

}  // namespace

int main(int argc, char** argv) {
  std::string photoPath = std::string(OVRA_TEST_DATA_DIR) + "/photos/Path.jpg";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-v") == 0)
      ovraLogSetMinPriority(3);
    else
      photoPath = argv[i];
  }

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
  OVRA::Context::deleteInstance(context);
  return 0;
}
