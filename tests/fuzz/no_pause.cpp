// Takes the place of libc's sleep() for the library linked into a fuzz program: the
// registration thread's one-second pause as it exits would cost every sweep a second.
// Hidden, so that only the code linked in here resolves to it; libraries loaded at run
// time (the OpenCL driver) keep libc's.
extern "C" __attribute__((visibility("hidden"))) unsigned int sleep(unsigned int) { return 0; }
