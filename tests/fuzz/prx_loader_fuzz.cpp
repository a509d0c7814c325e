// Console modules from untrusted bytes: the reader, the loader with its relocations and import
// binding, and the first million instructions on the core end in a clean refusal or a contained
// CPU fault, never a host crash, an unbounded allocation or a hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine.h"
#include "module_kind.h"
#include "prx_file.h"

namespace {

constexpr std::uint64_t kInstructions = 1'000'000;
constexpr int kFrames = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Native modules are trusted code, loaded as shared libraries: only console modules come here.
  if (host::DetectModuleKind(std::span(data, size)) != host::ModuleKind::kConsole) return 0;
  if (std::holds_alternative<std::string>(host::ReadPrx(std::span(data, size)))) return 0;
  const int fd = memfd_create("fuzz.prx", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) return 0;
  {
    host::Machine machine;  // no stick inserted: every file call fails as on a console without one
    machine.SetInstructionLimit(kInstructions);
    if (machine.LoadModule("/proc/self/fd/" + std::to_string(fd)).module != nullptr) {
      for (int frame = 0; frame < kFrames; ++frame) machine.RunFrame();
    }
  }
  ::close(fd);
  return 0;
}
