// The data cache both ways, end to end: a console module that uses the cache wrongly on request,
// beside a game that draws its frame buffer itself. Each misuse is reported, and memory, the
// display and the module's loads hold what the console's would.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/picture.h"
#include "machine/machine.h"
#include "run/plugin_host.h"
#include "support/host_command.h"
#include "support/temp_folder.h"

namespace {

std::string CacheProbe() { return std::string(PRX_CACHE_PROBE_DIR) + "/cache_probe.prx"; }

constexpr std::uint32_t kMark = 0xFF123456;  // what the probe stores
constexpr int kFrameLine = 100;              // the frame-buffer line the probe uses

// The game's colour in frame k: each frame's drawing tells from the one before.
std::uint32_t GameColour(int frame) {
  return 0xFF000000u | static_cast<std::uint32_t>(0x10 * (frame + 1));
}

std::vector<std::uint32_t> Words(const std::string& bytes) {
  std::vector<std::uint32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

struct ProbeRun {
  std::vector<std::string> lines;  // the run's end lines
  std::uint32_t pixel;             // the frame line's first pixel, as displayed in frame 2
  std::vector<std::uint32_t> seen;
};

class CacheRuntimeTest : public ::testing::Test {
 protected:
  CacheRuntimeTest() {
    // FINISH, END: a list the engine reads two words of.
    const std::uint32_t list[2] = {0x0F000000, 0x0C000000};
    folder.Write("stick/list.bin", std::string(reinterpret_cast<const char*>(list), sizeof list));
  }

  ProbeRun Run(const std::string& scenario) {
    folder.Write("stick/cache.txt", scenario);
    host::Machine machine;
    machine.InsertStick(folder / "stick");
    machine.SetForeground([](host::Machine& m) {
      // Memory itself, as the engine draws: what the probe holds dirty there stays dirty.
      constexpr std::uint32_t kBytes = 512 * 272 * 4;
      host::CachedMemory& vram = m.memory().VramArea();
      vram.BeforeMemoryWrite(0, kBytes);
      for (std::uint32_t at = 0; at < kBytes; at += 4) {
        host::StorePixel(m.memory().Vram() + at, GameColour(m.Frame()), host::PixelFormat::k8888);
      }
      vram.AfterMemoryWrite(0, kBytes);
    });
    const host::LoadOutcome outcome = machine.LoadModule(CacheProbe());
    EXPECT_NE(outcome.module, nullptr) << outcome.error;
    host::Picture picture;
    while (machine.Frame() < 2) {
      machine.RunFrameUntilVblank();
      picture = machine.DisplayedPicture();
      machine.Vblank();
    }
    return {machine.staleReads().lines(), picture.At(0, kFrameLine) | 0xFF000000,
            Words(folder.Read("stick/seen.bin"))};
  }

  TempFolder folder;
};

const std::string kCovered =
    "cache_probe's writeback of 0x04032000 covered what the graphics "
    "engine drew there";
const std::string kStaleLoad =
    "cache_probe read 0x04032000 through the cache after the graphics engine changed it there: "
    "on the console it may read stale data";

TEST_F(CacheRuntimeTest, AWritebackPutsTheModulesOldLineOverWhatTheGameDrew) {
  const struct {
    const char* scenario;
    bool covered;  // whether the CPU's line reaches memory
  } cases[] = {
      {"overdrawn", true},
      {"overdrawn-flushed", true},
      {"overdrawn-all", true},
      {"overdrawn-dropped", false},  // invalidated: the CPU's bytes are lost
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const ProbeRun run = Run(c.scenario);
    EXPECT_EQ(run.pixel, c.covered ? kMark : GameColour(2));
    EXPECT_EQ(Has(run.lines, "frame 2: " + kCovered), c.covered);
    // Frame 1 showed the line before it was written back, either way.
    EXPECT_TRUE(Has(run.lines, "frame 1: the display showed 0x04000000 (the frame buffer)"));
  }
}

TEST_F(CacheRuntimeTest, ACachedLoadOfWhatTheGameDrewSinceMayBeStale) {
  const struct {
    const char* scenario;
    std::vector<std::uint32_t> seen;  // the word loaded in frame 1 (when it loads), then frame 2
    bool reported;
  } cases[] = {
      // The host has no copy of a clean line: it returns the new word.
      {"clean-load", {GameColour(1), GameColour(2)}, true},
      {"invalidated-load", {GameColour(1), GameColour(2)}, false},
      // Its own dirty line: the CPU's copy, as on the console.
      {"dirty-load", {0, kMark}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const ProbeRun run = Run(c.scenario);
    EXPECT_EQ(run.seen, c.seen);
    EXPECT_EQ(Has(run.lines, "frame 2: " + kStaleLoad), c.reported);
  }
}

TEST_F(CacheRuntimeTest, AWritebackUndoesUncachedStoresIntoALineTheModuleHoldsDirty) {
  const struct {
    const char* scenario;
    std::vector<std::uint32_t> memory;  // the list's first words, read uncached after writeback
    bool reported;
  } cases[] = {
      {"uncached-after-cached", {0x0F000000, 0, 0, 0}, true},
      {"uncached-after-writeback", {0x0F000000, 0x0C000001, 0x0C000002, 0x0C000003}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    const ProbeRun run = Run(c.scenario);
    EXPECT_EQ(run.seen, c.memory);
    EXPECT_EQ(Has(run.lines, "frame 1: an uncached store to 0x488"), c.reported);
    EXPECT_EQ(Has(run.lines,
                  " fell in a line cache_probe holds dirty: its writeback may undo this "
                  "store"),
              c.reported);
    EXPECT_EQ(Has(run.lines, "covered what an uncached store wrote there"), c.reported);
  }
}

TEST_F(CacheRuntimeTest, WhatAServiceCopiesIntoAModulesBufferIsDirtyUntilWrittenBack) {
  const ProbeRun dirty = Run("read-list");
  EXPECT_TRUE(Has(dirty.lines, "(a list word), which cache_probe stored at 0x"));
  const ProbeRun clean = Run("read-list-written-back");
  EXPECT_EQ(clean.lines, std::vector<std::string>());
}

// plugin-host with its own game: the report in the trace and at the end, and the run fails.
TEST_F(CacheRuntimeTest, AReportFailsTheRunAndIsTracedWhereItHappens) {
  folder.Write("stick/cache.txt", "overdrawn");
  const std::string trace = (folder / "trace.txt").string();
  const HostResult result = RunHost({"--stick", (folder / "stick").string(), "--plugin",
                                     CacheProbe(), "--frames", "4", "--trace", trace});
  EXPECT_EQ(result.status, kExitModuleFailed) << result.out << result.err;
  EXPECT_NE(result.out.find("frame 2: " + kCovered), std::string::npos) << result.out;
  EXPECT_NE(folder.Read("trace.txt").find("frame 2 " + kCovered), std::string::npos);
}

}  // namespace
