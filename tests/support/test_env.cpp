// Test data location and log capture for the test programs.
#include "support/test_env.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/host/android_log.h"

namespace ovratest {
namespace {

std::mutex g_captureMutex;
std::vector<LogEntry> g_captured;

void captureHook(int priority, const char* tag, const char* message, void*) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.push_back(LogEntry{priority, tag, message});
}

}  // namespace

namespace {

// A missing photograph fails the running test (outside a test, e.g. in a bench, it is
// reported on stderr) with the path looked at and how the folder is chosen.
bool present(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return true;
  const std::string message = "test data missing: " + path +
                              " (data folder " OVRA_TEST_DATA_DIR
                              ": ../shared/data beside the source tree, or the CMake "
                              "variable OVRA_TEST_DATA_DIR)";
  if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    ADD_FAILURE() << message;
  else
    fprintf(stderr, "%s\n", message.c_str());
  return false;
}

}  // namespace

std::string dataPath(const std::string& relative) {
  const std::string path = std::string(OVRA_TEST_DATA_DIR) + "/" + relative;
  present(path);
  return path;
}

bool haveData(const std::string& relative) {
  return present(std::string(OVRA_TEST_DATA_DIR) + "/" + relative);
}

LogCapture::LogCapture() {
  clear();
  ovraLogSetHook(captureHook, nullptr);
}

LogCapture::~LogCapture() { ovraLogSetHook(nullptr, nullptr); }

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  std::vector<std::string> messages;
  messages.reserve(g_captured.size());
  for (const LogEntry& e : g_captured) messages.push_back(e.message);
  return messages;
}

std::vector<LogEntry> LogCapture::entries() const {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  return g_captured;
}

bool LogCapture::contains(const std::string& text) const {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  for (const LogEntry& e : g_captured)
    if (e.message.find(text) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.clear();
}

}  // namespace ovratest
