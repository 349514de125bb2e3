// ION device commands: forwarded to the kernel's device, or served by an in-process device
// whose allocations are memfds (a shared descriptor is a dup of one, so mmap works on it).
#include "platform/host/ion_device.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <new>

static_assert(kIonIocAlloc == 0xC0204900ul && kIonIocFree == 0xC0044901ul &&
                  kIonIocShare == 0xC0084904ul && kIonIocCustom == 0xC0104906ul,
              "ION request numbers");
static_assert(kIonCacheClean == 0xC0184D00u && kIonCacheInvalidate == 0xC0184D01u,
              "cache command numbers");

namespace {

// Larger requests are refused with ENOMEM, as a heap of a phone would refuse them.
constexpr uint64_t kMaxEmulatedLength = 1ull << 34;

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

bool fileIdOf(int fd, FileId* id) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  id->dev = st.st_dev;
  id->ino = st.st_ino;
  return true;
}

struct EmulatedBuffer {
  int memfd = -1;
  uint64_t length = 0;  // bytes of the memfd (the request rounded up to pages)
  FileId id;
};

struct EmulatedDevice {
  FileId id;  // tells the descriptor apart from a later file that reuses its number
  int nextHandle = 1;
  std::map<int32_t, EmulatedBuffer> buffers;
};

// Never destroyed (descriptors may still be closed while the process exits), and built in
// static storage so that opening the first device needs no heap.
struct Emulation {
  std::mutex mutex;
  std::map<int, EmulatedDevice> devices;  // by descriptor
};

Emulation& emulation() {
  alignas(Emulation) static unsigned char storage[sizeof(Emulation)];
  static Emulation* e = new (storage) Emulation;
  return *e;
}

std::atomic<bool> g_fallbackEnabled{true};

uint64_t pageRound(uint64_t n) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

// Caller holds the mutex. Null when fd is not (or no longer) one of our devices.
EmulatedDevice* findDevice(Emulation& e, int fd) {
  auto it = e.devices.find(fd);
  if (it == e.devices.end()) return nullptr;
  FileId id;
  if (!fileIdOf(fd, &id) || !(id == it->second.id)) return nullptr;
  return &it->second;
}

// Caller holds the mutex. Also drops an entry whose descriptor was closed around the
// layer and whose number now names another file: its allocations are orphaned.
void dropDevice(Emulation& e, int fd) {
  auto it = e.devices.find(fd);
  if (it == e.devices.end()) return;
  for (auto& entry : it->second.buffers) close(entry.second.memfd);
  e.devices.erase(it);
}

int fail(int err) {
  errno = err;
  return -1;
}

int emulatedAlloc(EmulatedDevice& dev, IonAllocRecord* rec) {
  if (rec->length == 0) return fail(EINVAL);
  if (rec->heapIdMask == 0) return fail(ENODEV);
  if (rec->alignment != 0 && (rec->alignment & (rec->alignment - 1)) != 0) return fail(EINVAL);
  if (rec->length > kMaxEmulatedLength ||
      rec->alignment > static_cast<uint64_t>(sysconf(_SC_PAGESIZE)))
    return fail(ENOMEM);
  EmulatedBuffer buf;
  buf.length = pageRound(rec->length);
  buf.memfd = memfd_create("ion-buffer", MFD_CLOEXEC);
  if (buf.memfd < 0) return -1;
  if (ftruncate(buf.memfd, static_cast<off_t>(buf.length)) != 0 || !fileIdOf(buf.memfd, &buf.id)) {
    int err = errno;
    close(buf.memfd);
    return fail(err);
  }
  int32_t handle = dev.nextHandle++;
  try {
    dev.buffers[handle] = buf;
  } catch (const std::bad_alloc&) {
    close(buf.memfd);
    return fail(ENOMEM);
  }
  rec->handle = handle;
  return 0;
}

int emulatedShare(EmulatedDevice& dev, IonShareRecord* rec) {
  auto it = dev.buffers.find(rec->handle);
  if (it == dev.buffers.end()) return fail(EINVAL);
  int fd = fcntl(it->second.memfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  rec->fd = fd;
  return 0;
}

int emulatedFree(EmulatedDevice& dev, IonHandleRecord* rec) {
  auto it = dev.buffers.find(rec->handle);
  if (it == dev.buffers.end()) return fail(EINVAL);
  close(it->second.memfd);
  dev.buffers.erase(it);
  return 0;
}

// Host caches are coherent with the device here, so clean and invalidate only check that
// the record names a live buffer of this device through one of its shared descriptors.
int emulatedCustom(EmulatedDevice& dev, IonCustomRecord* rec) {
  if (rec->command != kIonCacheClean && rec->command != kIonCacheInvalidate) return fail(ENOTTY);
  auto* cache = reinterpret_cast<IonCacheRecord*>(static_cast<uintptr_t>(rec->arg));
  if (cache == nullptr) return fail(EFAULT);
  auto it = dev.buffers.find(cache->handle);
  if (it == dev.buffers.end()) return fail(EINVAL);
  FileId id;
  if (!fileIdOf(cache->fd, &id) || !(id == it->second.id)) return fail(EINVAL);
  if (cache->addr == 0 ||
      static_cast<uint64_t>(cache->offset) + cache->length > it->second.length)
    return fail(EINVAL);
  return 0;
}

}  // namespace

int ionOpen(int flags) {
  int fd = open(kIonDevicePath, flags | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno != ENOENT || !g_fallbackEnabled.load()) return -1;
  fd = memfd_create("ion-device", MFD_CLOEXEC);
  if (fd < 0) return -1;
  EmulatedDevice dev;
  if (!fileIdOf(fd, &dev.id)) {
    int err = errno;
    close(fd);
    return fail(err);
  }
  Emulation& e = emulation();
  std::lock_guard<std::mutex> lock(e.mutex);
  dropDevice(e, fd);
  try {
    e.devices[fd] = dev;
  } catch (const std::bad_alloc&) {
    close(fd);
    return fail(ENOMEM);
  }
  return fd;
}

int ionIoctl(int fd, unsigned long request, void* arg) {
  {
    Emulation& e = emulation();
    std::lock_guard<std::mutex> lock(e.mutex);
    if (EmulatedDevice* dev = findDevice(e, fd)) {
      if (arg == nullptr) return fail(EFAULT);
      switch (request) {
        case kIonIocAlloc: return emulatedAlloc(*dev, static_cast<IonAllocRecord*>(arg));
        case kIonIocShare: return emulatedShare(*dev, static_cast<IonShareRecord*>(arg));
        case kIonIocFree: return emulatedFree(*dev, static_cast<IonHandleRecord*>(arg));
        case kIonIocCustom: return emulatedCustom(*dev, static_cast<IonCustomRecord*>(arg));
        default: return fail(ENOTTY);
      }
    }
  }
  return ioctl(fd, request, arg);
}

int ionClose(int fd) {
  {
    Emulation& e = emulation();
    std::lock_guard<std::mutex> lock(e.mutex);
    dropDevice(e, fd);
  }
  return close(fd);
}

bool ionIsEmulated(int fd) {
  Emulation& e = emulation();
  std::lock_guard<std::mutex> lock(e.mutex);
  return findDevice(e, fd) != nullptr;
}

void ionSetFallbackEnabled(bool enabled) { g_fallbackEnabled.store(enabled); }

int ionEmulatedLiveAllocations() {
  Emulation& e = emulation();
  std::lock_guard<std::mutex> lock(e.mutex);
  size_t n = 0;
  for (auto& d : e.devices) n += d.second.buffers.size();
  return static_cast<int>(n);
}
