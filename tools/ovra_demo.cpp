// Demo of the library through its public interface only: creates a context, prints the
// version, and grows with the library (tracking a sweep, stitching a panorama).
// Options: -v for debug log lines.
#include <cstdio>
#include <cstring>

#include "ovra/ovraPanorama.h"

extern "C" void ovraLogSetMinPriority(int prio);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-v") == 0) ovraLogSetMinPriority(3);

  OVRA::Context* context = OVRA::Context::newInstance(static_cast<OVRA::OperationMode>(0));
  if (context == nullptr) {
    fprintf(stderr, "ovra_demo: no context\n");
    return 1;
  }
  char version[16];
  OVRA::Utils::GetVersion(version, sizeof(version));
  printf("ovra_demo: libovraPanorama %s\n", version);

  OVRA::Context::deleteInstance(context);
  return 0;
}
