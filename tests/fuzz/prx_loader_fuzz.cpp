// Console modules from untrusted bytes: the reader, the loader with its relocations and import
// binding, and the first million instructions on the core end in a clean refusal or a contained
// CPU fault, never a host crash, an unbounded allocation or a hang; and never a change to the
// memory of a native module loaded beside them, beside a well-formed console module. (That one's
// image is not held to the same: console modules share user RAM, on the console as here.)
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader/module_kind.h"
#include "loader/prx_file.h"
#include "machine/machine.h"

namespace {

constexpr std::uint64_t kInstructions = 1'000'000;
constexpr int kFrames = 4;

// Every byte of the native module's segments.
std::vector<std::uint8_t> NativeBytes(host::Machine& machine, const host::Module& native) {
  std::vector<std::uint8_t> bytes;
  for (void* segment : native.mappedSegments) {
    const auto address = machine.memory().GuestAddressOf(segment);
    const std::span<std::uint8_t> mapped = machine.memory().MappedFrom(*address);
    bytes.insert(bytes.end(), mapped.begin(), mapped.end());
  }
  return bytes;
}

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
    const host::Module* native =
        machine.LoadModule(NATIVE_BYSTANDER, host::NativeModules::kAllowed).module;
    if (native == nullptr || machine.LoadModule(CONSOLE_BYSTANDER).module == nullptr) std::abort();
    const std::vector<std::uint8_t> before = NativeBytes(machine, *native);
    if (machine.LoadModule("/proc/self/fd/" + std::to_string(fd)).module != nullptr) {
      for (int frame = 0; frame < kFrames; ++frame) machine.RunFrame();
    }
    if (NativeBytes(machine, *native) != before) std::abort();
  }
  ::close(fd);
  return 0;
}
