// OpenCL platform: device fallback and its messages, both programs with both kernels,
// failure paths that keep nothing, release twice, and the local work-size table.
#include "gpu/dornOpenCLPlatform.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/host/android_log.h"
#include "support/opencl_env.h"
#include "support/test_env.h"

namespace {

struct LocalSizeCase {
  size_t n;
  int x, y;
};

TEST(SetLocalWorkSize, SplitsByTheTable) {
  // In each row x is n / y rounded down, so x * y never exceeds n: 31 gives 7 by 4 (28 items) and
  // 129 gives 8 by 16 (128 items). The rows sit on both sides of each step in y (3 and 4, 7 and 8,
  // 31 and 32, 128 and 129), and n = 0 gives x = 0 with y = 1.
  const LocalSizeCase cases[] = {{0, 0, 1},   {1, 1, 1},    {3, 3, 1},    {4, 2, 2},    {7, 3, 2},
                                 {8, 2, 4},   {31, 7, 4},   {32, 4, 8},   {128, 16, 8}, {129, 8, 16},
                                 {256, 16, 16}, {1024, 64, 16}};
  for (const LocalSizeCase& c : cases) {
    // No row expects -1, so an output the call leaves unwritten fails the comparison.
    int x = -1, y = -1;
    setLocalWorkSize(c.n, x, y);
    EXPECT_EQ(x, c.x) << "n " << c.n;
    EXPECT_EQ(y, c.y) << "n " << c.n;
  }
}

cl_uint refCount(cl_context c) {
  cl_uint n = 0;
  clGetContextInfo(c, CL_CONTEXT_REFERENCE_COUNT, sizeof(n), &n, nullptr);
  return n;
}

// Queries the size first, then the text, and splits it at the semicolons: "imageWarp;imageWarpUV"
// becomes two entries.
std::vector<std::string> kernelNames(cl_program program) {
  size_t size = 0;
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, 0, nullptr, &size);
  std::string names(size, '\0');
  clGetProgramInfo(program, CL_PROGRAM_KERNEL_NAMES, size, &names[0], nullptr);
  // The reported size counts the terminating NUL; left in place it would become part of the last
  // name and break the exact comparison.
  names.resize(names.find('\0') == std::string::npos ? names.size() : names.find('\0'));
  std::vector<std::string> out;
  size_t start = 0;
  // An empty list still yields one empty name. The loop ends because the last piece sets start to
  // size + 1.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    out.push_back(names.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The result keeps its terminating NUL, which does not disturb the substring searches made on it.
std::string programSource(cl_program program) {
  size_t size = 0;
  clGetProgramInfo(program, CL_PROGRAM_SOURCE, 0, nullptr, &size);
  std::string src(size, '\0');
  clGetProgramInfo(program, CL_PROGRAM_SOURCE, size, &src[0], nullptr);
  return src;
}

class Platform : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { OVRA_REQUIRE_OPENCL(); }
  // Runs even when an assertion ends the test early, so the process-wide platform objects don't
  // carry over into the next projection.
  void TearDown() override { dornReleaseOpenclPlatformIONG(); }
};

TEST_P(Platform, BuildsTheProjectionsProgramWithBothKernels) {
  const int projection = GetParam();
  // Capturing has to begin before the creation, whose messages are compared at the end of the
  // test.
  ovratest::LogCapture log;
  ASSERT_EQ(createOpenclPlatform(projection), 0);
  ASSERT_NE(getContext(), nullptr);
  ASSERT_NE(getCmdQueue(), nullptr);
  ASSERT_NE(getProgram(), nullptr);
  ASSERT_NE(getDevices(), nullptr);
  std::vector<std::string> names = kernelNames(getProgram());
  // Whole names are compared because "imageWarp" is a prefix of "imageWarpUV": a substring search
  // would pass with the second kernel alone.
  EXPECT_NE(std::find(names.begin(), names.end(), "imageWarp"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "imageWarpUV"), names.end());
  const std::string source = programSource(getProgram());
  // Comparing two booleans checks absence as well as presence: projection 1 must mention the
  // cylinder and not the sphere, 0 and 2 the reverse.
  EXPECT_EQ(source.find("onto the cylinder") != std::string::npos, projection == 1) << projection;
  EXPECT_EQ(source.find("onto the sphere") != std::string::npos, projection != 1) << projection;

  // The queue is on device 0 of the list, in order, with profiling.
  cl_device_id device = nullptr;
  clGetCommandQueueInfo(getCmdQueue(), CL_QUEUE_DEVICE, sizeof(device), &device, nullptr);
  EXPECT_EQ(device, getDevices()[0]);
  cl_command_queue_properties props = 0;
  clGetCommandQueueInfo(getCmdQueue(), CL_QUEUE_PROPERTIES, sizeof(props), &props, nullptr);
  // Equality rather than a bit test, so an out-of-order flag beside the profiling flag would fail
  // too.
  EXPECT_EQ(props, static_cast<cl_command_queue_properties>(CL_QUEUE_PROFILING_ENABLE));
  size_t optionsSize = 0;
  clGetProgramBuildInfo(getProgram(), device, CL_PROGRAM_BUILD_OPTIONS, 0, nullptr, &optionsSize);
  std::string options(optionsSize, '\0');
  clGetProgramBuildInfo(getProgram(), device, CL_PROGRAM_BUILD_OPTIONS, optionsSize, &options[0],
                        nullptr);
  EXPECT_NE(options.find("-cl-fast-relaxed-math"), std::string::npos);

  cl_device_type type = 0;
  clGetDeviceInfo(device, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
  // The expected message depends on the device the machine offers. On a GPU other lines may
  // surround it; on any other device the fallback notice must be the whole log.
  if (type & CL_DEVICE_TYPE_GPU) {
    EXPECT_TRUE(log.contains("\nCreate an OpenCL GPU context without CL-GL interoperability.\n"));
  } else {
    EXPECT_EQ(log.lines(), std::vector<std::string>{"\nThere is no GPU devices available on the first "
                                                    "available platform and Trying CPU devices....\n"});
  }
}

INSTANTIATE_TEST_SUITE_P(Projections, Platform, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return "projection" + std::to_string(info.param); });

class PlatformLifecycle : public ::testing::Test {
 protected:
  void SetUp() override { OVRA_REQUIRE_OPENCL(); }
  void TearDown() override {
    // A test that stops at a failed assertion would otherwise leave its broken source in force for
    // later creations.
    dornOpenclSetSourceOverride(nullptr);
    dornReleaseOpenclPlatformIONG();
  }
};

TEST_F(PlatformLifecycle, ReleaseTwiceReleasesEachObjectOnce) {
  ASSERT_EQ(createOpenclPlatform(1), 0);
  cl_context context = getContext();
  cl_program program = getProgram();
  // These extra references keep both handles valid after the platform lets go, so their counts can
  // still be read. If the second release call dropped an object again, the count would no longer
  // be the test's single reference.
  ASSERT_EQ(clRetainContext(context), CL_SUCCESS);  // the test's own references
  ASSERT_EQ(clRetainProgram(program), CL_SUCCESS);
  EXPECT_EQ(dornReleaseOpenclPlatformIONG(), 0);
  EXPECT_EQ(getContext(), nullptr);
  EXPECT_EQ(getCmdQueue(), nullptr);
  EXPECT_EQ(getProgram(), nullptr);
  EXPECT_EQ(getDevices(), nullptr);
  EXPECT_EQ(dornReleaseOpenclPlatformIONG(), 0);
  cl_uint programRefs = 0;
  clGetProgramInfo(program, CL_PROGRAM_REFERENCE_COUNT, sizeof(programRefs), &programRefs, nullptr);
  EXPECT_EQ(programRefs, 1u);
  // The program goes first because an implementation may let it hold a reference on its context,
  // which would keep the context's count above 1.
  clReleaseProgram(program);
  EXPECT_EQ(refCount(context), 1u);
  clReleaseContext(context);
}

TEST_F(PlatformLifecycle, ABuildFailurePrintsTheLogAndKeepsNothing) {
  // The undeclared identifier makes the build fail and gives the test a word to look for in the
  // compiler's log.
  const char* broken = "__kernel void imageWarp(__global uchar* p) { p[0] = undefinedName; }\n";
  dornOpenclSetSourceOverride(broken);
  ovratest::LogCapture log;
  EXPECT_EQ(createOpenclPlatform(1), 1);
  EXPECT_EQ(getContext(), nullptr);
  EXPECT_EQ(getCmdQueue(), nullptr);
  EXPECT_EQ(getProgram(), nullptr);
  EXPECT_EQ(getDevices(), nullptr);
  std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 3u);
  // Searched for rather than expected at a fixed index, since device messages may come earlier.
  // The entry right after this heading must be the build log, so the iterator is checked against
  // the end before it is read.
  auto it = std::find(lines.begin(), lines.end(), "\nError in kernel.\n");
  ASSERT_NE(it, lines.end());
  ASSERT_NE(it + 1, lines.end());
  EXPECT_NE((it + 1)->find("undefinedName"), std::string::npos) << *(it + 1);
  EXPECT_EQ(lines.back(), "\nFailed to create OpenCL program.\n");
  for (const ovratest::LogEntry& e : log.entries()) {
    EXPECT_EQ(e.priority, ANDROID_LOG_DEBUG) << e.message;
    EXPECT_EQ(e.tag, "Panorama") << e.message;
  }
  // A later release has nothing left to release twice.
  EXPECT_EQ(dornReleaseOpenclPlatformIONG(), 0);
  // With the override cleared a normal creation must succeed, which shows that the failed one left
  // no state that blocks a retry.
  dornOpenclSetSourceOverride(nullptr);
  EXPECT_EQ(createOpenclPlatform(1), 0);
}

TEST_F(PlatformLifecycle, ReleaseBeforeAnyCreationDoesNothing) {
  ovratest::LogCapture log;
  EXPECT_EQ(dornReleaseOpenclPlatformIONG(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(getContext(), nullptr);
}

}  // namespace
