// libjpeg objects whose fatal errors end only the current operation: an error manager
// that logs the library's own message and jumps back to the one helper that calls setjmp.
// Every libjpeg call that can fail runs inside jpegRun; the step must create no object
// with a destructor (a longjmp over one is undefined behaviour). Thread-safe per object.
#pragma once
#include <csetjmp>
#include <type_traits>

#include "imageio/jpeg_lib.h"

struct JpegErrorMgr {
  jpeg_error_mgr pub;  // first, so that the library's pointer to it is a pointer to this
  std::jmp_buf jump;
  void (*stdEmit)(j_common_ptr, int);
  int warnings;  // of the current object: premature end, extraneous or corrupt data, ...
};

// Standard manager whose messages go to the log and whose fatal exit jumps back.
void jpegErrorInit(JpegErrorMgr* err);

// Runs fn(ctx); false when the library raised a fatal error on the way (already logged).
bool jpegRunStep(JpegErrorMgr* err, void (*fn)(void*), void* ctx);

template <class Step>
bool jpegRun(JpegErrorMgr& err, Step&& step) {
  using StepT = std::remove_reference_t<Step>;
  return jpegRunStep(
      &err, [](void* p) { (*static_cast<StepT*>(p))(); }, &step);
}

// Owners: the destructor destroys the library object, created or not.
class JpegCompressor {
 public:
  JpegCompressor();
  ~JpegCompressor();
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;
  jpeg_compress_struct* info() { return &info_; }
  JpegErrorMgr& err() { return err_; }

 private:
  jpeg_compress_struct info_;
  JpegErrorMgr err_;
};

class JpegDecompressor {
 public:
  JpegDecompressor();
  ~JpegDecompressor();
  JpegDecompressor(const JpegDecompressor&) = delete;
  JpegDecompressor& operator=(const JpegDecompressor&) = delete;
  jpeg_decompress_struct* info() { return &info_; }
  JpegErrorMgr& err() { return err_; }

 private:
  jpeg_decompress_struct info_;
  JpegErrorMgr err_;
};
