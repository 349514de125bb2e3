// Shared test helpers: where the shared photographs live, and a log capture that
// records the system's own log lines while a test runs.
#pragma once
#include <string>
#include <vector>

namespace ovratest {

// Absolute path of a file or folder under the shared test-data folder ("photos/Path.jpg").
// When it is missing, both record a failure of the running test that names the path
// looked at; a test that then skips is still reported as failed, never skipped silently.
std::string dataPath(const std::string& relative);
bool haveData(const std::string& relative);

// One captured line: Android priority, tag and message text.
struct LogEntry {
  int priority;
  std::string tag;
  std::string message;
};

// Captures every log line (all priorities) from construction to destruction.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;          // "message" texts in order
  std::vector<LogEntry> entries() const;           // the same lines with priority and tag
  bool contains(const std::string& text) const;    // any message containing text
  void clear();
};

}  // namespace ovratest
