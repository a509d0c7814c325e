/*
 * Turns cache hazards into sentences for the trace. Each Report variant builds its message and
 * hands it to Note along with a module name and a kind. Note traces and counts every message, but
 * adds a line to lines_ only the first time a module and kind pair appears. Module names come from
 * the callback set by SetModuleNames, or "a module" when none is set. The frame is read through a
 * reference at each call, so it is the current one.
 */
#include "memory/stale_reads.h"

#include <algorithm>

#include "common/hex_text.h"

namespace host {

namespace {

// Any writer other than the graphics engine is described as an uncached store.
std::string WhatWrote(CacheWriter writer) {
  return writer == CacheWriter::kGraphicsEngine ? "what the graphics engine drew"
                                                : "what an uncached store wrote";
}

std::string WhoChanged(CacheWriter writer) {
  return writer == CacheWriter::kGraphicsEngine ? "the graphics engine" : "an uncached store";
}

}  // namespace

void StaleReads::Report(Reader reader, std::string_view what, std::uint32_t address,
                        std::uint32_t storedAt, int owner) {
  // `what` doubles as the kind passed to Note, so each distinct thing read is kept once per
  // module.
  const std::string module = names_ ? names_(owner) : "a module";
  const bool display = reader == Reader::kDisplay;
  const std::string message =
      std::string(display ? "the display showed " : "the graphics engine read ") +
      HexWord(address) + " (" + std::string(what) + "), which " + module + " stored at " +
      HexWord(storedAt) + " and did not write back: on the console it may " +
      (display ? "show" : "read") + " stale data";
  Note(module, what, message);
}

void StaleReads::ReportUnsettledCode(int runner, std::uint32_t word, std::uint32_t address,
                                     int changer) {
  const std::string module = names_ ? names_(runner) : "a module";
  // When the module changed the code it ran itself, the message says "it" rather than naming it
  // twice.
  const std::string who = changer == runner ? "it" : names_ ? names_(changer) : "a module";
  Note(module, "an old instruction",
       module + " ran " + HexWord(word) + ", which " + who + " changed at " + HexWord(address) +
           " without writing it back and invalidating the instruction cache: on the console it "
           "may run the old instruction");
}

void StaleReads::ReportCacheEvents(GuestMemory& memory) {
  // Calling UserRamArea makes user RAM if it does not exist yet. Each area's events are cleared
  // after reporting, so the next call sees only new ones.
  for (CachedMemory* area : {&memory.VramArea(), &memory.UserRamArea()}) {
    for (const CacheEvent& event : area->events()) Report(event);
    area->ClearEvents();
  }
}

void StaleReads::Report(const CacheEvent& event) {
  const std::string module = names_ ? names_(event.owner) : "a module";
  const std::string line = HexWord(event.address);
  // Every case returns, so a kind outside these three reports nothing.
  switch (event.kind) {
    case CacheEvent::Kind::kStaleLoad:
      return Note(module, "a stale load",
                  module + " read " + line + " through the cache after " +
                      WhoChanged(event.writer) +
                      " changed it there: on the console it may read stale data");
    case CacheEvent::Kind::kUncachedStoreIntoDirtyLine:
      return Note(module, "an undone store",
                  "an uncached store to " + line + " fell in a line " + module +
                      " holds dirty: its writeback may undo this store");
    case CacheEvent::Kind::kWritebackCovered:
      return Note(
          module, "a covering writeback",
          module + "'s writeback of " + line + " covered " + WhatWrote(event.writer) + " there");
  }
}

void StaleReads::Note(const std::string& module, std::string_view kind,
                      const std::string& message) {
  trace_.Note(frame_, message);
  ++reports_;
  // The newline keeps module and kind apart, so two different pairs cannot join into the same key.
  std::string key = module + '\n' + std::string(kind);
  // The search is linear. A pair seen before is still traced and counted, just not added to
  // lines_.
  if (std::find(reported_.begin(), reported_.end(), key) != reported_.end()) return;
  reported_.push_back(std::move(key));
  lines_.push_back(
      (frame_ < 0 ? std::string("while starting") : "frame " + std::to_string(frame_)) + ": " +
      message);
}

}  // namespace host
