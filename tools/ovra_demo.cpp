// Demo of the library on bundled data: grows with the library (tracking a sweep,
// stitching a panorama). Options: -v for debug log lines.
#include <cstdio>
#include <cstring>

extern "C" void ovraLogSetMinPriority(int prio);

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-v") == 0) ovraLogSetMinPriority(3);
  printf("ovra_demo: library loaded\n");
  return 0;
}
