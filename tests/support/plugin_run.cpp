/*
 * Helpers for tests that run modules on a host::Machine. PluginRun drives a machine frame by
 * frame, answering its input callback from a map of held buttons and painting a grey foreground.
 * GuestScope installs a context, so calls from the test reach its machine as if from its module.
 * It can map the test program's writable segments into the machine's memory and unmaps them when
 * destroyed.
 */
#include "support/plugin_run.h"

#include <gtest/gtest.h>
#include <link.h>

#include "console/io.h"

std::string PluginPath(const std::string& fileName) {
  // A test module built elsewhere comes with its whole path.
  if (fileName.starts_with('/')) return fileName;
  return std::string(PLUGIN_DIR) + "/" + fileName;
}

int HoldEveryDescriptor(host::Stick& stick, const host::Module& holder, const char* path) {
  // Far more than any stick allows, so a stick without a limit cannot keep the test forever.
  for (int opened = 0; opened < 100000; ++opened) {
    // Each open is charged to `holder`; the loop stops at the first negative result and returns
    // it.
    const int fd = stick.Open(path, kIoReadOnly, &holder);
    if (fd < 0) return fd;
  }
  return 0;
}

PluginRun::PluginRun(const std::filesystem::path& stick) {
  if (!stick.empty()) machine.InsertStick(stick);
  machine.SetInput([this](int frame) {
    // upper_bound finds the first entry after `frame`, so the one before it is the latest Hold at
    // or before it. With Hold(0, R) and Hold(10, 0), frame 5 gets R, frame 10 gets 0, and frames
    // before the first entry get no buttons.
    auto after = script_.upper_bound(frame);
    return after == script_.begin() ? ButtonSet{0} : std::prev(after)->second;
  });
  machine.SetForeground([](host::Machine& m) {
    std::uint8_t* vram = m.memory().Vram();
    // Fills 512 × 272 pixels of 4 bytes each with opaque grey.
    for (int pixel = 0; pixel < 512 * 272; ++pixel) {
      host::StorePixel(vram + pixel * 4, 0xFF000000 | kForegroundGrey, host::PixelFormat::k8888);
    }
  });
}

host::Module& PluginRun::Load(const std::string& fileName) {
  const host::LoadOutcome outcome =
      machine.LoadModule(PluginPath(fileName), host::NativeModules::kAllowed);
  if (outcome.module == nullptr) throw std::runtime_error(outcome.error);
  return *outcome.module;
}

host::Picture PluginRun::RunThrough(int frame) {
  // The failure is only reported, and the loop below then does not run, so an empty picture is
  // returned.
  if (frame <= machine.Frame()) ADD_FAILURE() << "frame " << frame << " has already run";
  host::Picture picture;
  while (machine.Frame() < frame) {
    machine.RunFrameUntilVblank();
    // The picture is taken after the frame runs and before its vblank, so the returned picture is
    // the last frame's.
    picture = machine.DisplayedPicture();
    machine.Vblank();
  }
  return picture;
}

GuestScope::GuestScope(const std::filesystem::path& stick) {
  if (!stick.empty()) machine.InsertStick(stick);
}

GuestScope::~GuestScope() {
  for (void* region : mapped_) machine.memory().Unmap(region);
}

void GuestScope::MapProgramMemory() {
  struct Found {
    std::vector<std::pair<void*, std::uint32_t>> segments;
  } found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* result = static_cast<Found*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& header = info->dlpi_phdr[i];
          // Only loadable, writable segments are taken, which is where static buffers live.
          if (header.p_type != PT_LOAD || (header.p_flags & PF_W) == 0) continue;
          result->segments.emplace_back(reinterpret_cast<void*>(info->dlpi_addr + header.p_vaddr),
                                        static_cast<std::uint32_t>(header.p_memsz));
        }
        // Returning nonzero ends dl_iterate_phdr after this first object, so shared libraries are
        // not mapped.
        return 1;  // the program itself comes first
      },
      &found);
  for (const auto& [host, size] : found.segments) {
    // Only regions that Map accepted are recorded, so the destructor unmaps just those.
    if (machine.memory().Map(host, size)) mapped_.push_back(host);
  }
}
