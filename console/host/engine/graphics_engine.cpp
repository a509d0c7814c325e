/*
 * Runs display lists in queue order. Enqueue, UpdateStall and DropListsOf change the queue and
 * then call Run. Run executes the head list word by word until the list ends, reaches its stall
 * address, or the frame's budget of words, vertices or pixels is spent, then completes it and
 * moves on. A sprite primitive is checked by DrawPrimitive and drawn a pair of vertices at a time
 * by ContinuePrimitive. Drawing can pause mid-primitive and resume once NewFrame refills the
 * budget. Ids of finished and dropped lists go into done_, so State can still report them.
 */
#include "engine/graphics_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/errors.h"
#include "console/ge.h"
#include "engine/sprite_rows.h"
#include "ge_commands.h"

namespace host {

namespace {

// Faults kept for tests and tools; older ones are dropped.
constexpr std::size_t kMaxRememberedFaults = 256;

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Copies two bytes in the host's byte order; memcpy avoids an unaligned access.
std::int16_t ReadInt16(const std::uint8_t* at) {
  std::int16_t value;
  std::memcpy(&value, at, 2);
  return value;
}

}  // namespace

int GraphicsEngine::Enqueue(std::uint32_t start, std::uint32_t stall, Writer writer, int owner) {
  // Run steps pc by 4 and stops only when pc equals stall exactly, so a misaligned stall could
  // never be reached.
  if ((start & 3) != 0 || (stall & 3) != 0) return kErrorInvalid;
  // A full queue is refused before any id is used up.
  if (queue_.full()) return kErrorTooManyFiles;
  List list;
  list.id = nextId_++;
  list.start = start;
  list.pc = start;
  list.stall = stall;
  list.writer = writer;
  list.owner = owner;
  queue_.push_back(list);
  const int id = list.id;
  // Handed before Run, so a module list's range from start to stall is recorded before any of it
  // is read.
  if (writer == Writer::kConsoleModule) queuedReads_.Hand(id, owner, start, stall);
  // Run may finish the new list at once, so the id returned can already be done.
  Run();
  return id;
}

void GraphicsEngine::DropListsOf(int owner) {
  queuedReads_.ForgetOwner(owner);
  // The default owner -1 marks host lists, so for a negative owner no queued list is dropped.
  if (owner < 0) return;
  // The queue is rebuilt into a fresh ring, keeping the order of the lists that stay. Dropped ids
  // go into done_, so State reports them as done, not unknown.
  FixedRing<List, kMaxQueuedLists> kept;
  while (!queue_.empty()) {
    const List& list = queue_.front();
    if (list.owner == owner) {
      trace_.Note(frame_, "GE list " + std::to_string(list.id) +
                              " dropped from the queue: the module that wrote it is gone");
      done_.push_back(list.id);
    } else {
      kept.push_back(list);
    }
    queue_.pop_front();
  }
  queue_ = kept;
  // The head may have been dropped, so the next list gets its chance to run.
  Run();
}

bool GraphicsEngine::IsDone(int id) const {
  for (std::size_t i = 0; i < done_.size(); ++i) {
    if (done_[i] == id) return true;
  }
  return false;
}

int GraphicsEngine::UpdateStall(int id, std::uint32_t stall) {
  // Only a queued list can move its stall. For a module list, the span from the old stall to the
  // new one is handed on first.
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    if (queue_[i].id != id) continue;
    if (queue_[i].writer == Writer::kConsoleModule) {
      queuedReads_.Hand(id, queue_[i].owner, queue_[i].stall, stall);
    }
    queue_[i].stall = stall;
    Run();
    return 0;
  }
  // Moving the stall of a list that already finished is not an error.
  return IsDone(id) ? 0 : kErrorInvalid;
}

int GraphicsEngine::State(int id) const {
  if (IsDone(id)) return kGeListDone;
  for (std::size_t i = 0; i < queue_.size(); ++i) {
    const List& list = queue_[i];
    if (list.id != id) continue;
    // Only the head runs; every list behind it is queued. The head counts as drawing whenever pc
    // is short of its stall, even when it stopped only because the budget ran out.
    if (i != 0) return kGeListQueued;
    return list.pc == list.stall ? kGeListStalling : kGeListDrawing;
  }
  return kErrorInvalid;
}

std::optional<GraphicsEngine::Stalled> GraphicsEngine::StalledHead() const {
  if (queue_.empty()) return std::nullopt;
  const List& head = queue_.front();
  // A head still in the middle of a primitive is not reported, even at its stall, since drawing
  // remains.
  if (head.pc != head.stall || head.primitiveLeft > 0) return std::nullopt;
  return Stalled{head.id, head.stall, head.owner};
}

int GraphicsEngine::QueueState() const {
  return queue_.empty() ? kGeListDone : State(queue_.front().id);
}

void GraphicsEngine::Run() {
  while (!queue_.empty()) {
    List& list = queue_.front();
    bool ended = false;
    for (;;) {
      // A paused primitive resumes before any further word runs. A false result means the budget
      // ran out, and the list stays at the head.
      if (list.primitiveLeft > 0) {
        if (!ContinuePrimitive(list)) return;
        continue;
      }
      // A list ended by kEnd or by a fault still finishes any pending primitive before it
      // completes.
      if (ended || list.pc == list.stall) break;
      if (budget_.words == 0) return;
      --budget_.words;
      // The word is counted, and its budget spent, before it is read: word 1,048,577 of one list
      // faults it and ends it.
      if (++list.wordsRun > kMaxWordsPerList) {
        Fault(list, list.pc,
              "list runs away: more than " + std::to_string(kMaxWordsPerList) + " words");
        ended = true;
        continue;
      }
      const std::uint8_t* at = Read(list, list.pc, 4);
      if (at == nullptr) {
        Fault(list, list.pc, "list reads unmapped memory");
        ended = true;
        continue;
      }
      // Only the first stale word of a list is reported; once one is found, later words skip the
      // check.
      if (!list.staleReported) list.staleReported = CheckWrittenBack("a list word", list.pc, 4);
      std::uint32_t word;
      std::memcpy(&word, at, 4);
      // pc moves on before Execute, so Execute refers to the word as pc - 4, and a jump simply
      // overwrites pc.
      list.pc += 4;
      ended = !Execute(list, word);
    }
    // Later lists stay behind a stalled head, so lists always finish in queue order.
    if (!ended) return;  // stalled: the rest waits for its writer
    Complete();
  }
}

const std::uint8_t* GraphicsEngine::Read(const List& list, std::uint32_t address,
                                         std::uint32_t size) {
  // ModuleAddress makes the translation reach guest memory only, as the Writer rule requires.
  if (list.writer == Writer::kConsoleModule) return memory_.Translate(ModuleAddress{address}, size);
  return memory_.Translate(address, size);
}

void GraphicsEngine::Complete() {
  List& list = queue_.front();
  // The observer runs before the pop, while the list is still the head.
  if (observer_) observer_(list.start, list.pc);
  done_.push_back(list.id);
  queue_.pop_front();
}

bool GraphicsEngine::CheckWrittenBack(std::string_view what, std::uint32_t address,
                                      std::uint32_t size) {
  const auto dirty = memory_.FirstDirty(address, size);
  if (!dirty) return false;
  staleReads_.Report(StaleReads::Reader::kEngine, what, address, dirty->address, dirty->owner);
  return true;
}

void GraphicsEngine::Fault(const List& list, std::uint32_t address, const std::string& what) {
  const std::string message =
      "GE list " + std::to_string(list.id) + " at " + Hex(address) + ": " + what;
  // Only the latest kMaxRememberedFaults messages are kept. Once full, each new fault erases the
  // oldest from the front.
  if (faults_.size() >= kMaxRememberedFaults) faults_.erase(faults_.begin());
  faults_.push_back(message);
  trace_.Note(frame_, message);
}

std::uint32_t GraphicsEngine::Target(std::uint32_t argument) const {
  // Bits 16 to 19 of the base command become bits 24 to 27 of the address: base 0x080000 and
  // argument 0x001234 give 0x08001234.
  return ((state_.base & 0x0F0000) << 8) | (argument & 0xFFFFFF);
}

bool GraphicsEngine::Execute(List& list, std::uint32_t word) {
  const std::uint32_t argument = word & 0xFFFFFF;
  switch (static_cast<ge::Command>(word >> 24)) {
    case ge::kNop:
      break;
    case ge::kVaddr:
      state_.vertexAddress = Target(argument);
      break;
    case ge::kIaddr:
      state_.indexAddress = Target(argument);
      break;
    case ge::kPrim:
      DrawPrimitive(argument);
      break;
    case ge::kJump:
      // Jump targets are forced onto a word boundary, keeping pc aligned for the stall comparison.
      list.pc = Target(argument) & ~3u;
      break;
    case ge::kEnd:
      return false;
    case ge::kFinish:
      break;  // no finish callbacks are registered
    case ge::kBase:
      state_.base = argument;
      break;
    case ge::kVtype:
      state_.vertexType = argument;
      break;
    case ge::kTextureEnable:
      state_.texture = argument & 1;
      break;
    case ge::kBlendEnable:
      state_.pixel.blend = argument & 1;
      break;
    case ge::kDepthTestEnable:
      state_.depthTest = argument & 1;
      break;
    case ge::kLogicOpEnable:
      state_.pixel.logicOp = argument & 1;
      break;
    case ge::kFrameBufferPointer:
      state_.frameBuffer = argument;
      break;
    case ge::kFrameBufferWidth:
      // Eleven bits: widths up to 2047 pixels.
      state_.frameBufferWidth = static_cast<int>(argument & 0x7FF);
      break;
    case ge::kPixelFormat:
      // Two bits map every argument onto one of the four PixelFormat values.
      state_.format = static_cast<PixelFormat>(argument & 3);
      break;
    case ge::kScissor1:
      // x sits in bits 0 to 9 and y in bits 10 to 19: the argument 0x43DDF sets the corner (479,
      // 271).
      state_.scissorLeft = static_cast<int>(argument & 0x3FF);
      state_.scissorTop = static_cast<int>((argument >> 10) & 0x3FF);
      break;
    case ge::kScissor2:
      state_.scissorRight = static_cast<int>(argument & 0x3FF);
      state_.scissorBottom = static_cast<int>((argument >> 10) & 0x3FF);
      break;
    case ge::kAlpha:
      state_.pixel.alpha = argument;
      break;
    case ge::kSourceFix:
      state_.pixel.sourceFix = argument;
      break;
    case ge::kDestinationFix:
      state_.pixel.destinationFix = argument;
      break;
    case ge::kLogicOp:
      state_.pixel.logicOperation = argument & 0xF;
      break;
    // Commands that change nothing this engine draws.
    case ge::kRegion1:
    case ge::kRegion2:
    case ge::kPatchDivision:
    case ge::kTextureScaleU:
    case ge::kTextureScaleV:
    case ge::kOffsetX:
    case ge::kOffsetY:
    case ge::kColorMaterial:
    case ge::kSpecularPower:
    case ge::kDither0:
    case ge::kDither1:
    case ge::kDither2:
    case ge::kDither3:
      break;
    default:
      // An unknown command is recorded and skipped, and the list goes on with its next word.
      Fault(list, list.pc - 4, "unknown command " + Hex(word) + " skipped");
      break;
  }
  return true;
}

void GraphicsEngine::DrawPrimitive(std::uint32_t argument) {
  // The vertex count is in bits 0 to 15, and the primitive type in bits 16 to 18.
  const std::uint32_t count = argument & 0xFFFF;
  const std::uint32_t primitive = (argument >> 16) & 7;
  // A count of 0 draws nothing and records no fault, whatever the type.
  if (count == 0) return;
  List& list = queue_.front();
  if (primitive != ge::kSpritePrimitive) {
    Fault(list, list.pc - 4,
          "primitive " + std::to_string(primitive) + " is not drawn (sprites only)");
    return;
  }
  if (state_.vertexType != ge::kThroughVertexType) {
    Fault(list, list.pc - 4,
          "vertex type " + Hex(state_.vertexType) + " is not drawn (only 0x0080011C)");
    return;
  }
  // The whole vertex range must be mapped before drawing starts; ContinuePrimitive still reads
  // each pair again, since drawing may span frames.
  const std::uint32_t bytes = count * ge::kThroughVertexSize;
  const std::uint8_t* vertices = Read(list, state_.vertexAddress, bytes);
  if (vertices == nullptr) {
    Fault(list, list.pc - 4, "vertices at unmapped address " + Hex(state_.vertexAddress));
    return;
  }
  CheckWrittenBack("vertices", state_.vertexAddress, bytes);
  // Nothing is drawn here: Run's loop sees primitiveLeft and calls ContinuePrimitive next.
  list.primitiveLeft = count;
}

bool GraphicsEngine::ContinuePrimitive(List& list) {
  constexpr std::uint32_t kPair = 2 * ge::kThroughVertexSize;
  while (list.primitiveLeft >= 2) {
    const std::uint8_t* pair = Read(list, state_.vertexAddress, kPair);
    if (pair == nullptr) {
      // Its memory went between frames, with the module that held it.
      Fault(list, list.pc - 4, "vertices at unmapped address " + Hex(state_.vertexAddress));
      list.primitiveLeft = 0;
      return true;
    }
    const std::uint32_t pixels = SpritePixels(pair, pair + ge::kThroughVertexSize);
    // A sprite is drawn whole or not at all in a frame. When too little budget is left, the pair
    // stays pending and Run stops until NewFrame.
    if (budget_.vertices < 2 || budget_.pixels < pixels) return false;
    budget_.vertices -= 2;
    budget_.pixels -= pixels;
    DrawSprite(pair, pair + ge::kThroughVertexSize);
    state_.vertexAddress += kPair;
    list.primitiveLeft -= 2;
  }
  // An odd last vertex draws nothing, but the engine reads past it.
  state_.vertexAddress += list.primitiveLeft * ge::kThroughVertexSize;
  // With a count of 5, two sprites are drawn and vertexAddress moves past all five vertices.
  list.primitiveLeft = 0;
  return true;
}

const RowPainter& GraphicsEngine::PainterFor(std::uint32_t colour, PixelFormat format) {
  // Layers repeat from frame to frame, a slide's two of them in turn: the last few painters are
  // kept, in place.
  for (auto& painter : painters_) {
    // A painter whose pixel state, colour and format all match is reused.
    if (painter && painter->Paints(state_.pixel, colour, format)) return *painter;
  }
  // On a miss, the four slots are overwritten in turn, the longest-filled first.
  auto& slot = painters_[nextPainter_];
  nextPainter_ = (nextPainter_ + 1) % painters_.size();
  return slot.emplace(state_.pixel, colour, format);
}

GraphicsEngine::SpriteArea GraphicsEngine::Clip(const std::uint8_t* first,
                                                const std::uint8_t* second) const {
  // x and y are signed 16-bit fields at byte offsets 4 and 6 of each vertex. The corners may come
  // in either order, and min and max sort them.
  const int x0 = ReadInt16(first + 4);
  const int y0 = ReadInt16(first + 6);
  const int x1 = ReadInt16(second + 4);
  const int y1 = ReadInt16(second + 6);
  // Right and bottom become exclusive: with the default scissor, vertices at x 10 and x 20 give
  // columns [10, 20), and the scissor's right edge caps them at 480.
  return {std::max(std::min(x0, x1), state_.scissorLeft),
          std::min(std::max(x0, x1), state_.scissorRight + 1),
          std::max(std::min(y0, y1), state_.scissorTop),
          std::min(std::max(y0, y1), state_.scissorBottom + 1)};
}

std::uint32_t GraphicsEngine::SpritePixels(const std::uint8_t* first,
                                           const std::uint8_t* second) const {
  const SpriteArea area = Clip(first, second);
  // An empty or inverted area costs no pixels from the budget.
  if (area.left >= area.right || area.top >= area.bottom) return 0;
  // For example, [10, 20) by [5, 9) costs 40 pixels.
  return static_cast<std::uint32_t>(area.right - area.left) *
         static_cast<std::uint32_t>(area.bottom - area.top);
}

void GraphicsEngine::DrawSprite(const std::uint8_t* first, const std::uint8_t* second) {
  std::uint32_t colour;
  // The sprite's colour is the first four bytes of its second vertex.
  std::memcpy(&colour, second, 4);
  const auto [left, right, top, bottom] = Clip(first, second);
  if (left >= right || top >= bottom) return;
  const PixelFormat format = state_.format;
  const std::uint64_t bytesPerPixel = BytesPerPixel(format);
  const RowPainter& painter = PainterFor(colour, format);
  std::uint8_t* vram = memory_.Vram();
  CachedMemory& memory = memory_.VramArea();
  const std::uint64_t rowBytes = std::uint64_t(right - left) * bytesPerPixel;
  for (int y = top; y < bottom; ++y) {
    // Rows only move further into video memory: the first one that starts outside ends the sprite.
    const std::uint64_t start =
        state_.frameBuffer + (std::uint64_t(y) * state_.frameBufferWidth + left) * bytesPerPixel;
    if (start >= kVramSize) break;
    // Only a row that runs past the end of video memory is cut short.
    const int count = start + rowBytes <= kVramSize
                          ? right - left
                          : static_cast<int>((kVramSize - start) / bytesPerPixel);
    const auto written = static_cast<std::uint32_t>(count * bytesPerPixel);
    // Each row's write is bracketed by BeforeMemoryWrite and AfterMemoryWrite, with the same start
    // and length.
    memory.BeforeMemoryWrite(static_cast<std::uint32_t>(start), written);
    painter.Paint(vram + start, count);
    memory.AfterMemoryWrite(static_cast<std::uint32_t>(start), written);
  }
}

}  // namespace host
