#include "memory/stale_reads.h"

#include <algorithm>

#include "common/hex_text.h"

namespace host {

void StaleReads::Report(Reader reader, std::string_view what, std::uint32_t address,
                        std::uint32_t storedAt, int owner) {
  const std::string module = names_ ? names_(owner) : "a module";
  const bool display = reader == Reader::kDisplay;
  const std::string message =
      std::string(display ? "the display showed " : "the graphics engine read ") +
      HexWord(address) + " (" + std::string(what) + "), which " + module + " stored at " +
      HexWord(storedAt) + " and did not write back: on the console it may " +
      (display ? "show" : "read") + " stale data";
  trace_.Note(frame_, message);
  std::string key = module + '\n' + std::string(what);
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  reported_.push_back(std::move(key));
  lines_.push_back(
      (frame_ < 0 ? std::string("while starting") : "frame " + std::to_string(frame_)) + ": " +
      message);
}

}  // namespace host
