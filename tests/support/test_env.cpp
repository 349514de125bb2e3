// Test data location and log capture for the test programs.
#include "support/test_env.h"

#include <sys/stat.h>

#include <mutex>

#include "platform/android_log.h"

namespace ovratest {
namespace {

std::mutex g_captureMutex;
std::vector<LogEntry> g_captured;

void captureHook(int priority, const char* tag, const char* message, void*) {
  std::lock_guard<std::mutex> lock(g_captureMutex);
  g_captured.push_back(LogEntry{priority, tag, message});
}

}  // namespace

std::string dataPath(const std::string& relative) {
  std::string root = OVRA_TEST_DATA_DIR;
  if (root.empty()) return std::string();
  return root + "/" + relative;
}

bool haveData(const std::string& relative) {
  std::string path = dataPath(relative);
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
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
