/*
 * Runs the graphics engine inside a machine: HostList builds command words in host memory, Submit
 * queues them, and the engine draws into video memory, which the fixture reads back. The fixture
 * sets the frame buffer at offset 0 with a stride of 512 pixels and a 480 by 272 scissor. Engine
 * state carries from list to list, so the state words in each DrawSprite override that setup and
 * later sprites inherit them. The tests cover logic operations, blending order, sprite clipping,
 * the end of video memory, 16-bit targets, faults from bad lists, the per-frame pixel budget, and
 * stall addresses with queueing.
 */
#include "engine/graphics_engine.h"

#include <gtest/gtest.h>

#include <cstring>

#include "console/ge.h"
#include "machine/host_list.h"
#include "machine/machine.h"

namespace {

using host::PixelFormat;

// A machine whose engine draws into the 8888 buffer at the start of video memory.
class EngineTest : public ::testing::Test {
 protected:
  EngineTest() { SetTarget(PixelFormat::k8888); }

  // Submitted at once so the state holds for every later sprite. The scissor packs x in the low 10
  // bits and y from bit 10, so 479 | 271 << 10 is the inclusive corner (479, 271).
  void SetTarget(PixelFormat format) {
    format_ = format;
    host::HostList list(machine);
    list.Add(ge::kFrameBufferPointer, 0);
    list.Add(ge::kFrameBufferWidth, 512);
    list.Add(ge::kPixelFormat, static_cast<std::uint32_t>(format));
    list.Add(ge::kScissor1, 0);
    list.Add(ge::kScissor2, 479 | (271 << 10));
    list.Submit();
  }

  void Fill(std::uint32_t colour) {
    // Covers the whole 512-pixel stride for 272 rows, not just the 480 visible columns, in the
    // target's own pixel format.
    const int bytes = host::BytesPerPixel(format_);
    for (int pixel = 0; pixel < 512 * 272; ++pixel) {
      host::StorePixel(machine.memory().Vram() + pixel * bytes, host::NarrowPixel(colour, format_),
                       format_);
    }
  }

  // Pixels sit at (y * 512 + x) * bytes and are widened back to 32 bits, so every format is
  // compared as an 8888 value.
  std::uint32_t Pixel(int x, int y) {
    const int bytes = host::BytesPerPixel(format_);
    return host::WidenPixel(
        host::LoadPixel(machine.memory().Vram() + (y * 512 + x) * bytes, format_), format_);
  }

  // A list drawing one sprite from (x0, y0) to (x1, y1) in `colour` after the given state words.
  void DrawSprite(std::initializer_list<std::uint32_t> state, int x0, int y0, int x1, int y1,
                  std::uint32_t colour) {
    machine.engine().NewFrame();  // each sprite in a frame of its own, within the engine's budget
    host::HostList list(machine);
    for (std::uint32_t word : state) list.Add(word);
    list.AddSprite(x0, y0, x1, y1, colour);
    list.Submit();
  }

  host::Machine machine;
  PixelFormat format_ = PixelFormat::k8888;
};

TEST_F(EngineTest, AllSixteenLogicOperationsCombineWithTheOriginalPixel) {
  const std::uint32_t s = 0xFF0FF0A5;
  const std::uint32_t d = 0x7733CC5A;
  // Indexed by the operation's number; entry 3 is the plain source.
  const std::uint32_t results[16] = {
      0,        s & d,    s & ~d, s,      ~s & d, d,      s ^ d,    s | d,
      ~(s | d), ~(s ^ d), ~d,     s | ~d, ~s,     ~s | d, ~(s & d), 0xFFFFFFFF,
  };
  for (std::uint32_t operation = 0; operation < 16; ++operation) {
    Fill(d);
    // Blending is off, so only the logic operation decides the pixel.
    DrawSprite({ge::Word(ge::kBlendEnable, 0), ge::Word(ge::kLogicOpEnable, 1),
                ge::Word(ge::kLogicOp, operation)},
               0, 0, 480, 272, s);
    const std::uint32_t expected =
        operation == 3 ? s : (results[operation] & 0xFFFFFF) | (d & 0xFF000000);
    EXPECT_EQ(Pixel(100, 100), expected) << "operation " << operation;
  }
}

TEST_F(EngineTest, BlendingRunsFirstAndTheLogicOperationTakesTheOriginalDestination) {
  Fill(0x80204060);
  // Half-transparent white over the pixel, then XOR with the original pixel.
  DrawSprite({ge::Word(ge::kBlendEnable, 1), ge::Word(ge::kAlpha, 0x032),
              ge::Word(ge::kLogicOpEnable, 1), ge::Word(ge::kLogicOp, 6)},
             0, 0, 10, 10, 0x80FFFFFF);
  // Source factor 0x80 and destination factor 0x7F on a 10-bit fixed-point scale. For the red
  // channel, 511*257 >> 10 is 128 and 193*255 >> 10 is 48, giving 0xB0. XORed with the original
  // 0x60, that gives 0xD0.
  auto blend = [](std::uint32_t s, std::uint32_t d) {
    return (((2 * s + 1) * (2 * 0x80 + 1)) >> 10) + (((2 * d + 1) * (2 * 0x7F + 1)) >> 10);
  };
  const std::uint32_t blended =
      blend(0xFF, 0x60) | (blend(0xFF, 0x40) << 8) | (blend(0xFF, 0x20) << 16);
  // The alpha 0x80 is the destination's own. The XOR uses the pixel as it was before blending, not
  // the blended value.
  EXPECT_EQ(Pixel(5, 5), 0x80000000u | ((blended ^ 0x204060) & 0xFFFFFF));
  // Blending alone keeps the destination's alpha and passes an opaque colour unchanged.
  Fill(0x12345678);
  // Blending stays on from the previous list; only the logic operation is switched off here.
  DrawSprite({ge::Word(ge::kLogicOpEnable, 0)}, 0, 0, 10, 10, 0xFFABCDEF);
  EXPECT_EQ(Pixel(5, 5), 0x12ABCDEFu);
}

TEST_F(EngineTest, SpritesAreHalfOpenAndClippedToTheScissor) {
  const struct {
    int x0, y0, x1, y1;
    int px, py;
    bool drawn;
  } cases[] = {
      {10, 20, 30, 40, 10, 20, true},   {10, 20, 30, 40, 29, 39, true},
      {10, 20, 30, 40, 30, 39, false},  {10, 20, 30, 40, 29, 40, false},
      {30, 40, 10, 20, 10, 20, true},   {-50, -50, 5, 5, 0, 0, true},
      {-50, -50, 5, 5, 5, 0, false},    {400, 0, 900, 10, 479, 5, true},
      {400, 0, 900, 10, 480, 5, false}, {10, 10, 10, 50, 10, 20, false},
  };
  for (const auto& c : cases) {
    Fill(0xFF000000);
    DrawSprite({ge::Word(ge::kBlendEnable, 0), ge::Word(ge::kLogicOpEnable, 0)}, c.x0, c.y0, c.x1,
               c.y1, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(c.px, c.py), c.drawn ? 0xFFFFFFFFu : 0xFF000000u)
        << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1 << " at " << c.px << "," << c.py;
  }
  // A narrower scissor cuts further; its corners are inclusive.
  Fill(0xFF000000);
  // The scissor runs from (100, 50) to (199, 99), both corners inclusive.
  DrawSprite({ge::Word(ge::kScissor1, 100 | (50 << 10)), ge::Word(ge::kScissor2, 199 | (99 << 10))},
             -10, -10, 470, 260, 0xFFFFFFFF);
  EXPECT_EQ(Pixel(100, 50), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(199, 99), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(99, 50), 0xFF000000u);
  EXPECT_EQ(Pixel(200, 99), 0xFF000000u);
  EXPECT_EQ(Pixel(100, 100), 0xFF000000u);
}

TEST_F(EngineTest, RowsStopAtTheEndOfVideoMemoryAndALineWidthOfZeroRepaintsOneRow) {
  // An inverting logic operation: each time a row is painted, its pixels flip.
  const std::uint32_t logicOn = ge::Word(ge::kLogicOpEnable, 1);
  // Entry 10 of the table above is ~d, so with the destination's alpha kept, 0x11 bytes turn into
  // 0x11EEEEEE.
  const std::uint32_t invert = ge::Word(ge::kLogicOp, 10);
  std::uint8_t* vram = machine.memory().Vram();
  const auto word = [&](std::uint32_t offset) {
    std::uint32_t value;
    std::memcpy(&value, vram + offset, 4);
    return value;
  };
  // Two whole rows fit below the end, the third is cut after ten pixels, a fourth starts beyond.
  const std::uint32_t buffer = host::kVramSize - 2 * 2048 - 40;
  // Pads with 0x11 from 64 bytes before the buffer to the end of video memory, so any stray write
  // shows. A row is 512 * 4 = 2048 bytes, and the 40 bytes past two full rows hold the third row's
  // first ten pixels.
  std::fill_n(vram + buffer - 64, host::kVramSize - (buffer - 64), 0x11);
  // The scissor is widened to 511 so it does not hide the cut at the end of memory. A 20-pixel
  // sprite covers 80 bytes per row, which makes offset 76 its last pixel and offset 80 untouched.
  DrawSprite({ge::Word(ge::kFrameBufferPointer, buffer), ge::Word(ge::kFrameBufferWidth, 512),
              ge::Word(ge::kScissor2, 511 | (511 << 10)), logicOn, invert},
             0, 0, 20, 4, 0xFFFFFFFF);
  for (std::uint32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(word(buffer + row * 2048), 0x11EEEEEEu) << "row " << row;
    EXPECT_EQ(word(buffer + row * 2048 + 76), 0x11EEEEEEu) << "row " << row;
    EXPECT_EQ(word(buffer + row * 2048 + 80), 0x11111111u) << "right of row " << row;
  }
  EXPECT_EQ(word(host::kVramSize - 4), 0x11EEEEEEu) << "the cut row's last pixel";
  EXPECT_EQ(word(buffer - 4), 0x11111111u) << "before the buffer";
  // Every row of a zero-width buffer is the same line: three rows flip it three times.
  for (const int rows : {2, 3}) {
    Fill(0xFF000000);
    DrawSprite(
        {ge::Word(ge::kFrameBufferPointer, 0), ge::Word(ge::kFrameBufferWidth, 0), logicOn, invert},
        0, 0, 8, rows, 0xFFFFFFFF);
    EXPECT_EQ(Pixel(7, 0), rows == 3 ? 0xFFFFFFFFu : 0xFF000000u) << rows << " rows";
    EXPECT_EQ(Pixel(0, 1), 0xFF000000u) << rows << " rows";
  }
}

TEST_F(EngineTest, SixteenBitTargetsKeepTheirAlphaBits) {
  for (PixelFormat format : {PixelFormat::k5551, PixelFormat::k4444, PixelFormat::k5650}) {
    SetTarget(format);
    Fill(0x80808080);
    const std::uint32_t before = Pixel(1, 1);
    DrawSprite({ge::Word(ge::kLogicOpEnable, 1), ge::Word(ge::kLogicOp, 10)}, 0, 0, 4, 4,
               0xFFFFFFFF);
    // After widening, the alpha bits come out as they went in.
    EXPECT_EQ(Pixel(1, 1) & 0xFF000000, before & 0xFF000000) << static_cast<int>(format);
    // Within the format's own colour bits, the result is the exact inverse of the pixel before
    // drawing.
    EXPECT_EQ(host::NarrowPixel(Pixel(1, 1), format) & host::NarrowPixel(0x00FFFFFF, format),
              ~host::NarrowPixel(before, format) & host::NarrowPixel(0x00FFFFFF, format))
        << static_cast<int>(format);
  }
}

TEST_F(EngineTest, UnmappedAddressesAndUnknownCommandsAreFaultsNotCrashes) {
  std::vector<std::string> notes;
  machine.trace().SetSink([&](const std::string& line) { notes.push_back(line); });
  host::HostList list(machine);
  list.Add(0xFF123456);  // no such command: skipped
  list.Add(ge::kBase, 0);
  list.Add(ge::kVtype, ge::kThroughVertexType);
  list.Add(ge::kVaddr, 0x100);  // nothing is mapped at 0x100
  list.Add(ge::kPrim, (6 << 16) | 2);
  list.Add(ge::kPrim, (3 << 16) | 3);  // triangles are not drawn
  list.Add(ge::kJump, 0x000010);       // jump to unmapped memory
  // Submit still returns a list id although the list faults four times.
  ASSERT_GT(list.Submit(), 0);
  const auto& faults = machine.engine().faults();
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_NE(faults[0].find("unknown command 0xFF123456"), std::string::npos) << faults[0];
  EXPECT_NE(faults[1].find("vertices at unmapped address 0x00000100"), std::string::npos)
      << faults[1];
  EXPECT_NE(faults[2].find("primitive 3"), std::string::npos) << faults[2];
  EXPECT_NE(faults[3].find("at 0x00000010: list reads unmapped memory"), std::string::npos)
      << faults[3];
  EXPECT_EQ(notes.size(), 4u) << "each fault is in the trace";

  host::HostList loop(machine);
  // The top address bits go through kBase and the low 24 through the jump. For example, 0x08804000
  // gives a base of 0x080000 and a jump to 0x804000. Here the jump points at the list's own first
  // word.
  loop.Add(ge::kBase, (loop.AddressOf(0) >> 8) & 0x0F0000);
  loop.Add(ge::kJump, loop.AddressOf(0) & 0xFFFFFF);
  const int id = loop.Submit();
  // The endlessly looping list is cut off with a fault rather than hanging the test.
  EXPECT_NE(machine.engine().faults().back().find("runs away"), std::string::npos);
  EXPECT_EQ(machine.engine().State(id), kGeListDone) << "a runaway list is dropped";
}

TEST_F(EngineTest, AConsoleModulesListReachesGuestMemoryOnlyNeverHostMemoryMappedBeside) {
  // Host memory mapped into the address map, as a native module's pages or the host's own lists
  // are: a sprite's two vertices, and a list that would draw them.
  host::HostList hostList(machine);
  hostList.AddSprite(0, 0, 8, 8, 0xFF00FF00);
  const std::uint32_t hostVertices = hostList.AddressOf(2);
  const std::uint32_t hostWords = hostList.AddressOf(0);
  Fill(0xFF000000);
  const struct {
    const char* name;
    std::uint32_t target;  // what the module's list points the engine at
    bool vertices;         // as its vertices, or as a jump
    const char* fault;
  } cases[] = {
      {"vertices in host memory", hostVertices, true, "vertices at unmapped address"},
      {"a jump into a host list", hostWords, false, "list reads unmapped memory"},
  };
  for (const auto& c : cases) {
    // The module's list lives in guest memory from Allocate, unlike the HostList words it points
    // at.
    const std::uint32_t list = *machine.memory().Allocate(64, 16);
    std::uint32_t words[] = {ge::Word(ge::kBase, (c.target >> 8) & 0x0F0000),
                             ge::Word(ge::kVtype, ge::kThroughVertexType),
                             c.vertices ? ge::Word(ge::kVaddr, c.target & 0xFFFFFF)
                                        : ge::Word(ge::kJump, c.target & 0xFFFFFF),
                             ge::Word(ge::kPrim, (ge::kSpritePrimitive << 16) | 2),
                             ge::Word(ge::kFinish, 0),
                             ge::Word(ge::kEnd, 0)};
    std::memcpy(machine.memory().Translate(list, sizeof words), words, sizeof words);
    // For a console module's list, the host pages mapped beside guest memory read as unmapped.
    machine.engine().Enqueue(list, 0, host::GraphicsEngine::Writer::kConsoleModule);
    EXPECT_NE(machine.engine().faults().back().find(c.fault), std::string::npos)
        << c.name << ": " << machine.engine().faults().back();
    EXPECT_EQ(Pixel(4, 4), 0xFF000000u) << c.name << ": nothing drawn from host bytes";
    machine.memory().Free(list);
  }
  // The same list from host code reaches its own memory.
  ASSERT_GT(hostList.Submit(), 0);
  EXPECT_EQ(Pixel(4, 4), 0xFF00FF00u);
}

TEST_F(EngineTest, AFramesBudgetBoundsTheEngineAndWhatIsLeftWaitsForTheNextFrame) {
  // 60 full-screen sprites: about four frames' worth of pixels.
  constexpr int kSprites = 60;
  constexpr std::uint32_t kScreenPixels = 480 * 272;
  // Full-screen sprites that fit in one frame's pixel budget.
  constexpr std::uint32_t kPerFrame = host::GraphicsEngine::kFrameBudget.pixels / kScreenPixels;
  // Room for 16 command words plus 6 words for each sprite's two vertices.
  host::HostList big(machine, 16 + kSprites * 6);
  const std::uint32_t vertices = big.AddressOf(2);
  // Jumps over the vertex data: each sprite takes two vertices of 3 words, which is 24 bytes.
  big.Add(ge::kBase, ((vertices + kSprites * 24) >> 8) & 0x0F0000);
  big.Add(ge::kJump, (vertices + kSprites * 24) & 0xFFFFFF);
  for (int i = 0; i < kSprites; ++i) {
    for (const std::uint32_t corner : {0u, 480u | (272u << 16)}) {
      big.Add(0xFF000000 | static_cast<std::uint32_t>(i));
      big.Add(corner);
      big.Add(0);
    }
  }
  big.Add(ge::kVtype, ge::kThroughVertexType);
  big.Add(ge::kBase, (vertices >> 8) & 0x0F0000);
  big.Add(ge::kVaddr, vertices & 0xFFFFFF);
  // One primitive with 120 vertices, which the budget splits across frames.
  big.Add(ge::kPrim, (ge::kSpritePrimitive << 16) | (kSprites * 2));
  machine.engine().NewFrame();
  const int id = big.Submit();
  host::HostList behind(machine);
  behind.Add(ge::kLogicOp, 3);
  // Queued behind the big list until it finishes.
  const int waiting = behind.Submit();
  int frames = 1;
  std::uint32_t previous = 0xFFFFFFFF;
  while (machine.engine().State(id) != kGeListDone && frames < 100) {
    // Sprite i paints colour i: the last painted tells how far the primitive got.
    const std::uint32_t painted = Pixel(10, 10) & 0xFF;
    // After frame n, sprites 0 through n * kPerFrame - 1 are painted, so the top one tells how far
    // the primitive got.
    EXPECT_EQ(painted, frames * kPerFrame - 1) << "frame " << frames;
    EXPECT_NE(painted, previous);
    previous = painted;
    EXPECT_EQ(machine.engine().State(waiting), kGeListQueued);
    machine.engine().NewFrame();
    machine.engine().Run();
    ++frames;
  }
  // The number of frames is 60 divided by kPerFrame, rounded up.
  EXPECT_EQ(frames, (kSprites + kPerFrame - 1) / kPerFrame);
  EXPECT_EQ(Pixel(10, 10) & 0xFF, kSprites - 1u);
  EXPECT_EQ(machine.engine().State(waiting), kGeListDone);
  // The waiting list's operation 3 ran last and stays in the engine's state.
  EXPECT_EQ(machine.engine().state().pixel.logicOperation, 3u);
  EXPECT_TRUE(machine.engine().faults().empty());
}

TEST_F(EngineTest, AListRunsToItsStallAddressAndLaterListsWaitBehindIt) {
  host::GraphicsEngine& engine = machine.engine();
  host::HostList first(machine);
  first.Add(ge::kLogicOp, 5);
  first.Add(ge::kLogicOp, 6);
  first.Submit();  // no stall limit: it runs whole at once
  EXPECT_EQ(engine.state().pixel.logicOperation, 6u);

  // A list stalled after its first word holds up the list queued behind it.
  std::uint32_t words[4] = {ge::Word(ge::kLogicOp, 1), ge::Word(ge::kLogicOp, 2),
                            ge::Word(ge::kFinish, 0), ge::Word(ge::kEnd, 0)};
  // Maps the host array into the address map so the engine can read it.
  const std::uint32_t address = *machine.memory().Map(words, sizeof words);
  // A stall at address + 4 lets only the first word run, which sets operation 1.
  const int stalled = engine.Enqueue(address, address + 4, host::GraphicsEngine::Writer::kHost);
  EXPECT_EQ(engine.state().pixel.logicOperation, 1u);
  EXPECT_EQ(engine.State(stalled), kGeListStalling);
  host::HostList behind(machine);
  behind.Add(ge::kLogicOp, 9);
  const int waiting = behind.Submit();
  EXPECT_EQ(engine.State(waiting), kGeListQueued);
  EXPECT_EQ(engine.state().pixel.logicOperation, 1u);
  // Moving the stall past all four words lets the list finish, and the list waiting behind it then
  // runs.
  EXPECT_EQ(engine.UpdateStall(stalled, address + 16), 0);
  EXPECT_EQ(engine.State(stalled), kGeListDone);
  EXPECT_EQ(engine.State(waiting), kGeListDone);
  EXPECT_EQ(engine.state().pixel.logicOperation, 9u) << "engine state carries from list to list";
  machine.memory().Unmap(words);
}

}  // namespace
