// The graphics engine: a queue of display lists, each read word by word from guest memory up to
// its stall address, drawing sprites into the draw target in video memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/fixed_ring.h"
#include "common/trace.h"
#include "engine/picture.h"
#include "engine/pixel_pipeline.h"
#include "engine/queued_reads.h"
#include "engine/sprite_rows.h"
#include "memory/guest_memory.h"
#include "memory/stale_reads.h"

namespace host {

struct EngineState {
  std::uint32_t base = 0;
  std::uint32_t vertexAddress = 0;
  std::uint32_t indexAddress = 0;
  std::uint32_t vertexType = 0;
  bool texture = false;
  bool depthTest = false;
  std::uint32_t frameBuffer = 0;  // offset into video memory
  int frameBufferWidth = 512;
  PixelFormat format = PixelFormat::k8888;
  int scissorLeft = 0;
  int scissorTop = 0;
  int scissorRight = 479;  // inclusive
  int scissorBottom = 271;
  PixelState pixel;
};

class GraphicsEngine {
 public:
  // Told of each list the engine finishes, with the addresses of its first word and of the word
  // after its end, while the list's memory still holds it: for tests and tools.
  using ListObserver = std::function<void(std::uint32_t start, std::uint32_t end)>;

  GraphicsEngine(GuestMemory& memory, Trace& trace, const int& frame, StaleReads& staleReads)
      : memory_(memory),
        trace_(trace),
        frame_(frame),
        staleReads_(staleReads),
        queuedReads_(memory, trace, frame) {}

  // Who wrote a list, so what its addresses may reach: a console module's list (its words, its
  // jumps, calls and vertices) reads guest memory only, never host memory mapped into the address
  // map for a native module or for the host's own lists.
  enum class Writer { kConsoleModule, kHost };

  // Returns the new list's id, or a negative error. `owner` names a console module writer.
  int Enqueue(std::uint32_t start, std::uint32_t stall, Writer writer, int owner = -1);
  int UpdateStall(int id, std::uint32_t stall);
  // kGeListDone and the other states of console/ge.h; negative for an unknown id.
  int State(int id) const;
  // The state of the whole queue: that of its head, kGeListDone when it is empty.
  int QueueState() const;
  // The list at the head of the queue when it waits at its own stall address, which only its
  // writer can move.
  struct Stalled {
    int id;
    std::uint32_t stall;
    int owner;
  };
  std::optional<Stalled> StalledHead() const;
  // Runs queued lists in order until the queue is empty, its head is stalled, or the frame's
  // budget is spent.
  void Run();
  // The module is gone, and its memory with it: its queued lists are dropped, so none holds the
  // queue up for good, and nothing of it is watched any more.
  void DropListsOf(int owner);
  // A new frame: the engine's budget is whole again.
  void NewFrame() { budget_ = kFrameBudget; }

  const EngineState& state() const { return state_; }
  // What console modules' lists have handed the engine and may not be changed yet.
  QueuedReads& queuedReads() { return queuedReads_; }
  const QueuedReads& queuedReads() const { return queuedReads_; }
  const std::vector<std::string>& faults() const { return faults_; }
  void SetListObserver(ListObserver observer) { observer_ = std::move(observer); }

  // Words one list may run before the engine gives it up as running away.
  static constexpr std::uint32_t kMaxWordsPerList = 1u << 20;
  // What the engine does in one frame at most, modelled on the console's at its 111 MHz default
  // clock, 1,851,850 cycles a 59.94 Hz frame: a word or a pixel a cycle, a vertex every four. What
  // is left over waits for the next frame, as on a console whose engine is behind.
  struct Budget {
    std::uint32_t words;
    std::uint32_t vertices;
    std::uint32_t pixels;
  };
  static constexpr Budget kFrameBudget = {1'851'850, 462'962, 1'851'850};
  // Lists that may wait in the queue; finished lists whose state can still be asked for.
  static constexpr std::size_t kMaxQueuedLists = 64;
  static constexpr std::size_t kMaxRememberedDoneLists = 256;

 private:
  struct List {
    int id = 0;
    std::uint32_t start = 0;
    std::uint32_t pc = 0;
    std::uint32_t stall = 0;  // 0: no limit
    std::uint32_t wordsRun = 0;
    Writer writer = Writer::kHost;
    int owner = -1;
    std::uint32_t primitiveLeft = 0;  // vertices of the primitive being drawn, not drawn yet
    bool staleReported = false;       // one report of a word not written back is enough per list
  };

  // The bytes behind [address, address + size) as the list's writer may reach them, or null.
  const std::uint8_t* Read(const List& list, std::uint32_t address, std::uint32_t size);
  // Runs one word; returns false when the list is done.
  bool Execute(List& list, std::uint32_t word);
  // Starts a primitive: checks it and its vertices, which ContinuePrimitive then draws.
  void DrawPrimitive(std::uint32_t argument);
  // Draws the list's primitive sprite by sprite; false when the frame's budget ran out first.
  bool ContinuePrimitive(List& list);
  void DrawSprite(const std::uint8_t* first, const std::uint8_t* second);
  // A sprite's rectangle within the scissor: [left, right) by [top, bottom), empty when inverted.
  struct SpriteArea {
    int left;
    int right;
    int top;
    int bottom;
  };
  SpriteArea Clip(const std::uint8_t* first, const std::uint8_t* second) const;
  std::uint32_t SpritePixels(const std::uint8_t* first, const std::uint8_t* second) const;
  const RowPainter& PainterFor(std::uint32_t colour, PixelFormat format);
  void Fault(const List& list, std::uint32_t address, const std::string& what);
  // Reports a read of memory the CPU left dirty in its cache; returns whether there was one.
  bool CheckWrittenBack(std::string_view what, std::uint32_t address, std::uint32_t size);
  std::uint32_t Target(std::uint32_t argument) const;
  void Complete();
  bool IsDone(int id) const;

  GuestMemory& memory_;
  Trace& trace_;
  const int& frame_;
  StaleReads& staleReads_;
  QueuedReads queuedReads_;
  EngineState state_;
  FixedRing<List, kMaxQueuedLists> queue_;
  FixedRing<int, kMaxRememberedDoneLists> done_;
  std::vector<std::string> faults_;
  ListObserver observer_;
  std::array<std::optional<RowPainter>, 4> painters_;
  std::size_t nextPainter_ = 0;
  int nextId_ = 1;
  Budget budget_ = kFrameBudget;
};

}  // namespace host
