// Error manager that keeps the library's messages in the log and turns its fatal errors
// into a failure of the current operation.
#include "imageio/jpeg_guard.h"

#include <cstring>

#include "platform/host/android_log.h"
#include "platform/util/log_tags.h"

namespace {

void logMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  __android_log_print(ANDROID_LOG_DEBUG, kPanoramaLogTag, "%s\n", text);
}

[[noreturn]] void jumpBack(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<JpegErrorMgr*>(info->err)->jump, 1);
}

// Counts the warnings: each says the stream is not what it declares (cut short, data
// skipped before a marker, damaged entropy-coded data, a broken progression).
void emitMessage(j_common_ptr info, int level) {
  JpegErrorMgr* err = reinterpret_cast<JpegErrorMgr*>(info->err);
  if (level < 0) ++err->warnings;
  err->stdEmit(info, level);
}

}  // namespace

void jpegErrorInit(JpegErrorMgr* err) {
  jpeg_std_error(&err->pub);
  err->stdEmit = err->pub.emit_message;
  err->warnings = 0;
  err->pub.error_exit = jumpBack;
  err->pub.output_message = logMessage;
  err->pub.emit_message = emitMessage;
}

// Kept out of line so that the frame holding the jump buffer is this one, with no local
// that a longjmp could leave indeterminate.
__attribute__((noinline)) bool jpegRunStep(JpegErrorMgr* err, void (*fn)(void*), void* ctx) {
  if (setjmp(err->jump) != 0) return false;
  fn(ctx);
  return true;
}

// The zeroed record makes destroy safe even when create never ran or failed (mem stays null).
JpegCompressor::JpegCompressor() {
  std::memset(&info_, 0, sizeof(info_));
  jpegErrorInit(&err_);
  info_.err = &err_.pub;
}

JpegCompressor::~JpegCompressor() { jpeg_destroy_compress(&info_); }

JpegDecompressor::JpegDecompressor() {
  std::memset(&info_, 0, sizeof(info_));
  jpegErrorInit(&err_);
  info_.err = &err_.pub;
}

JpegDecompressor::~JpegDecompressor() { jpeg_destroy_decompress(&info_); }
