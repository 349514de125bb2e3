// The shared library's dynamic symbol table: the exported classes with their virtual
// tables and type information, the tools' log switches, and nothing else (no internal
// OVRA:: helper, no handle-layer function, no standard-library template instance).
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

namespace {

// libovraPanorama.so sits in the build folder, one level above the test programs.
std::string libraryPath() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  if (n <= 0) return std::string();
  exe[n] = '\0';
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  return dir.substr(0, dir.rfind('/')) + "/libovraPanorama.so";
}

// Names of the defined global and weak symbols of .dynsym; false when unreadable.
bool dynamicSymbols(const std::string& path, std::set<std::string>* names) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  const auto* base = static_cast<const unsigned char*>(map);
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  bool ok = memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
            eh->e_shoff + static_cast<size_t>(eh->e_shnum) * sizeof(Elf64_Shdr) <= size;
  if (ok) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
      if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
      const Elf64_Shdr& strtab = sh[sh[i].sh_link];
      const auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
      const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
      for (size_t k = 0; k < count; ++k) {
        const int bind = ELF64_ST_BIND(syms[k].st_info);
        if (syms[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
        if (syms[k].st_name >= strtab.sh_size) continue;
        names->insert(reinterpret_cast<const char*>(base + strtab.sh_offset + syms[k].st_name));
      }
    }
  }
  munmap(map, size);
  return ok;
}

bool allowed(const std::string& name) {
  for (const char* prefix : {"_ZN4OVRA", "_ZTVN4OVRA", "_ZTIN4OVRA", "_ZTSN4OVRA"})
    if (name.rfind(prefix, 0) == 0) return true;
  return name == "ovraLogSetMinPriority" || name == "ovraLogGetMinPriority" ||
         name == "ovraLogSetHook";
}

TEST(Exports, OnlyTheInterfaceClassesAndTheLogSwitches) {
  const std::string path = libraryPath();
  std::set<std::string> names;
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no shared library at " << path;
  ASSERT_TRUE(dynamicSymbols(path, &names)) << path;
  for (const std::string& name : names) EXPECT_TRUE(allowed(name)) << "exported: " << name;

  const char* required[] = {
      "_ZN4OVRA7Context11newInstanceENS_13OperationModeE",
      "_ZN4OVRA7Context14deleteInstanceEPS0_",
      "_ZTVN4OVRA7ContextE", "_ZTIN4OVRA7ContextE",
      "_ZN4OVRA5Utils10GetVersionEPcj",
      "_ZN4OVRA5Utils20AllocateDeviceMemoryEj",
      "_ZN4OVRA5Utils16FreeDeviceMemoryEPv",
      "_ZTVN4OVRA5UtilsE", "_ZTIN4OVRA5UtilsE",
      "_ZN4OVRA16PanoramaTracking11newInstanceEPNS_7ContextENS_21TrackingConfigurationEPFiiNS_"
      "14TrackingOutputEPvS5_ES5_",
      "_ZN4OVRA16PanoramaTracking14deleteInstanceEPS0_",
      "_ZTVN4OVRA16PanoramaTrackingE", "_ZTIN4OVRA16PanoramaTrackingE",
      "_ZTVN4OVRA17PanoramaStitchingE", "_ZTIN4OVRA17PanoramaStitchingE",
  };
  for (const char* name : required) EXPECT_EQ(names.count(name), 1u) << "missing: " << name;

  // Internal OVRA:: names match the exported prefix but must stay hidden.
  for (const char* hidden : {"_ZN4OVRA9MutexInitEPPv", "_ZN4OVRA8Scrubber5ScrubEPNS_6_ImageE"})
    EXPECT_EQ(names.count(hidden), 0u) << "exported: " << hidden;
}

}  // namespace
