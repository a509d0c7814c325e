/*
 * Tests animation writing. OpenAnimation picks APNG or GIF from the file's extension, Add takes
 * console frame numbers that must rise, and Finish completes the file and returns notes; a writer
 * dropped before Finish removes its file. The written files are decoded by installed players
 * through Play, and each picture and start time is compared with the frames added, while APNG
 * chunks are also checked directly. Scene makes pictures of a few colours, and Gradient makes one
 * with more colours than a GIF palette holds.
 */
#include "output/animation_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "output/animation_file.h"
#include "output/apng_writer.h"
#include "support/file_size_limit.h"
#include "support/played_animation.h"
#include "support/temp_folder.h"

namespace {

// This is one console frame in seconds: the frame numbered n is expected to start at n times this.
constexpr double kFrameSeconds =
    static_cast<double>(host::kFrameTimeNumerator) / host::kFrameTimeDenominator;

// A dark screen with a striped bar, and a rectangle whose place and colour follow `step`.
host::Picture Scene(int step) {
  host::Picture picture;
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      std::uint32_t colour = 0x302010;
      // The top 12 rows form a checker of 6 × 3-pixel cells in two colours.
      if (y < 12) colour = (x / 6 + y / 3) % 2 ? 0xF0F0F0 : 0x0000C0;
      // Each step moves the 50 × 50 rectangle 37 pixels right and 9 down; step 6, for example,
      // puts it at x 242, y 134.
      const int left = 20 + 37 * step;
      if (x >= left && x < left + 50 && y >= 80 + 9 * step && y < 130 + 9 * step) {
        // The colour advances by 0x1F0003 per step and is masked to 24 bits, so step 1 gives
        // 0x1FFF43.
        colour = (0x00FF40u + 0x1F0003u * static_cast<std::uint32_t>(step)) & 0xFFFFFF;
      }
      picture.At(x, y) = colour;
    }
  }
  return picture;
}

// Some 65000 colours across the screen.
host::Picture Gradient() {
  host::Picture picture;
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      // The low byte follows x and reaches 255 at x 479, the next byte follows y and reaches 255
      // at y 271, and the top byte is fixed, which gives far more than 256 colours.
      picture.At(x, y) =
          static_cast<std::uint32_t>(x * 255 / 479 | (y * 255 / 271) << 8 | 0x800000);
    }
  }
  return picture;
}

// Where `actual` first differs from `expected`, or empty.
std::string FirstDifference(const host::Picture& actual, const host::Picture& expected) {
  for (int y = 0; y < host::kScreenHeight; ++y) {
    for (int x = 0; x < host::kScreenWidth; ++x) {
      // Rows are scanned top to bottom, so the difference reported is the topmost, then leftmost.
      if (actual.At(x, y) != expected.At(x, y)) {
        std::ostringstream text;
        text << "at " << x << "," << y << ": " << std::hex << actual.At(x, y) << " instead of "
             << expected.At(x, y);
        return text.str();
      }
    }
  }
  return {};
}

// The mean difference of the channels of every pixel.
double MeanChannelDifference(const host::Picture& actual, const host::Picture& expected) {
  double total = 0;
  for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
    // Only the low three bytes are compared. Both pictures must have the same pixel count, because
    // expected is indexed by actual's size.
    for (int shift : {0, 8, 16}) {
      total += std::abs(static_cast<int>(actual.pixels[i] >> shift & 0xFF) -
                        static_cast<int>(expected.pixels[i] >> shift & 0xFF));
    }
  }
  // Example: one channel off by 3 on every pixel gives 3 / 3 = 1.0.
  return total / (3.0 * static_cast<double>(actual.pixels.size()));
}

std::uint32_t Crc32(const unsigned char* bytes, std::size_t size) {
  // This is the CRC-32 that PNG puts on each chunk, computed bit by bit: start from all ones,
  // shift right and xor in 0xEDB88320 whenever a 1 bit falls off, and invert the result at the
  // end.
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc;
}

// What breaks the rules of an APNG's chunks that players forgive: sequence numbers, the frame
// count, looping; empty when nothing does.
std::string ApngChunkProblem(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // PNG numbers are big-endian: the byte at `at` is the most significant.
  const auto u32 = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 |
           bytes[at + 3];
  };
  if (text.compare(0, 8, "\x89PNG\r\n\x1A\n") != 0) return "no PNG signature";
  std::uint32_t sequence = 0;
  std::uint32_t frames = 0;
  std::uint32_t declaredFrames = 0;
  std::string type;
  // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so the next chunk starts
  // 12 + length bytes further on.
  for (std::size_t at = 8; at < text.size(); at += 12 + u32(at)) {
    // Both checks come before any read of the chunk, so a truncated file is reported instead of
    // being read past its end.
    if (at + 12 > text.size() || at + 12 + u32(at) > text.size()) return "a chunk cut short";
    type = text.substr(at + 4, 4);
    // The CRC covers the type and the data, not the length.
    if (Crc32(bytes + at + 4, 4 + u32(at)) != u32(at + 8 + u32(at))) return type + ": wrong CRC";
    if (type == "acTL") {
      declaredFrames = u32(at + 8);
      // acTL's second field is the play count, and only 0, meaning loop forever, passes.
      if (u32(at + 12) != 0) return "acTL: plays a limited number of times";
    }
    // fcTL and fdAT share one counter that starts at 0, and each chunk must carry the counter's
    // current value as its first field.
    if ((type == "fcTL" || type == "fdAT") && u32(at + 8) != sequence++) {
      return type + ": out of sequence";
    }
    if (type == "fcTL") ++frames;
  }
  // `type` holds the last chunk seen, which must be IEND.
  if (type != "IEND") return "no IEND at the end";
  // The frame count declared in acTL must equal the number of fcTL chunks, one per frame.
  if (declaredFrames != frames) {
    return "acTL: " + std::to_string(declaredFrames) + " frames for " + std::to_string(frames);
  }
  return {};
}

struct Frame {
  int number;
  host::Picture picture;
};

// Writes the frames; returns the notes.
// Writes the frames and returns the writer's notes; `shown` gets the frames the file shows.
std::vector<std::string> Write(const std::filesystem::path& file, const std::vector<Frame>& frames,
                               int* shown = nullptr) {
  // If the file cannot be opened, the test fails and the caller gets no notes back.
  auto opened = OpenAnimation(file.string());
  if (auto* message = std::get_if<std::string>(&opened)) {
    ADD_FAILURE() << *message;
    return {};
  }
  AnimationWriter& writer = *std::get<std::unique_ptr<AnimationWriter>>(opened);
  // Every frame must be accepted, and Finish must succeed. framesAdded counts the frames taken,
  // while framesShown counts the frames the file shows, which a GIF can make fewer.
  for (const Frame& frame : frames) EXPECT_EQ(writer.Add(frame.number, frame.picture), "");
  std::vector<std::string> notes;
  EXPECT_EQ(writer.Finish(notes), "");
  EXPECT_EQ(writer.framesAdded(), static_cast<int>(frames.size()));
  if (shown != nullptr) *shown = writer.framesShown();
  return notes;
}

class AnimationFile : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so a machine without the players fails every
  // test with kPlayersMissing.
  void SetUp() override { ASSERT_TRUE(PlayersInstalled()) << kPlayersMissing; }

  TempFolder folder_;
};

TEST_F(AnimationFile, ApngKeepsEveryPixelOfEveryFrameAtConsoleTiming) {
  // Small moves, an unchanged frame, a change of every pixel, and gaps in the numbering.
  const std::vector<Frame> frames = {
      {0, Scene(0)},    {1, Scene(1)},   {2, Scene(2)},   {3, Scene(2)},   {4, Scene(3)},
      {60, Gradient()}, {100, Scene(4)}, {101, Scene(5)}, {102, Scene(6)},
  };
  // The uppercase .PNG name must produce the same APNG as .apng.
  for (const char* name : {"run.apng", "run.PNG"}) {
    SCOPED_TRACE(name);
    // These frames must give no notes.
    EXPECT_TRUE(Write(folder_ / name, frames).empty());
    EXPECT_EQ(ApngChunkProblem(folder_ / name), "");
    const Played played = Play(folder_ / name, "apng");
    ASSERT_EQ(played.pictures.size(), frames.size());
    ASSERT_EQ(played.starts.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(FirstDifference(played.pictures[i], frames[i].picture), "") << "frame " << i;
      // Gaps in the numbering become longer delays: frame 60 must start 60 console frames in, to
      // within a millisecond.
      EXPECT_NEAR(played.starts[i], frames[i].number * kFrameSeconds, 0.001) << "frame " << i;
    }
  }
}

TEST_F(AnimationFile, GifKeepsFramesOfFewColoursExactlyAndSaysWhichItRounded) {
  // Two console frames apart, every frame lasts long enough to be kept.
  std::vector<Frame> frames;
  // The frames are 10, 12, 14, 16 and 18, then 20 carrying the gradient, six in all.
  for (int step = 0; step < 5; ++step) frames.push_back({10 + 2 * step, Scene(step)});
  frames.push_back({20, Gradient()});
  const std::vector<std::string> notes = Write(folder_ / "run.gif", frames);
  // Only the gradient frame has more than 256 colours, which makes the count 1 of 6.
  EXPECT_EQ(notes, std::vector<std::string>{(folder_ / "run.gif").string() +
                                            ": 1 of 6 frames had more than 256 colours and show "
                                            "rounded colours; an .apng keeps every pixel"});
  const Played played = Play(folder_ / "run.gif", "gif");
  ASSERT_EQ(played.pictures.size(), frames.size());
  ASSERT_EQ(played.starts.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The last frame, whose colours are rounded, is left out of the exact check and held to a mean
    // channel difference under 8 instead.
    if (i + 1 < frames.size()) {
      EXPECT_EQ(FirstDifference(played.pictures[i], frames[i].picture), "") << "frame " << i;
    }
    // Start times count from the first frame, 10. The 5 ms tolerance allows for a GIF delay being
    // counted in hundredths of a second.
    EXPECT_NEAR(played.starts[i], (frames[i].number - 10) * kFrameSeconds, 0.005) << "frame " << i;
  }
  EXPECT_LT(MeanChannelDifference(played.pictures.back(), frames.back().picture), 8.0);
}

TEST_F(AnimationFile, GifLeavesOutFramesTooShortForItsDelaysAndKeepsTheLast) {
  // At 59.94 frames a second a frame lasts 1.67 hundredths, under the 2 players honour: a frame
  // gives its place to the next until its start, rounded, is 2 after the last one kept.
  std::vector<Frame> frames;
  for (int step = 0; step < 10; ++step) frames.push_back({step, Scene(step)});
  const std::string path = (folder_ / "run.gif").string();
  int shown = 0;
  EXPECT_EQ(Write(path, frames, &shown), std::vector<std::string>{}) << "the run's report says it";
  // Seven of the ten frames are shown. The kept starts step by 2, 3, 2, 3, 2, 3 hundredths, and
  // the last one, 0.15 s, matches frame 9's own start of about 9 × 1.67 = 15.0 hundredths.
  EXPECT_EQ(shown, 7);
  const Played played = Play(path, "gif");
  const std::vector<int> kept = {0, 2, 3, 5, 6, 8, 9};
  const std::vector<double> starts = {0, 0.02, 0.05, 0.07, 0.10, 0.12, 0.15};
  ASSERT_EQ(played.pictures.size(), kept.size());
  ASSERT_EQ(played.starts.size(), kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(FirstDifference(played.pictures[i], Scene(kept[i])), "") << "frame " << i;
    EXPECT_NEAR(played.starts[i], starts[i], 0.001) << "frame " << i;
  }
}

TEST_F(AnimationFile, FramesOutOfOrderOrAfterTheEndAreRefusedAndTheFileStaysWhole) {
  for (const char* name : {"run.apng", "run.gif"}) {
    SCOPED_TRACE(name);
    const std::string path = (folder_ / name).string();
    // The writer is taken straight from OpenAnimation; if the file failed to open, std::get would
    // throw here.
    auto writer = std::get<std::unique_ptr<AnimationWriter>>(OpenAnimation(path));
    EXPECT_EQ(writer->Add(5, Scene(0)), "");
    // An equal number is refused just like a smaller one: frames must rise strictly.
    EXPECT_EQ(writer->Add(5, Scene(1)),
              path + ": cannot add frame 5: it does not come after frame 5");
    EXPECT_EQ(writer->Add(3, Scene(1)),
              path + ": cannot add frame 3: it does not come after frame 5");
    EXPECT_EQ(writer->Add(9, Scene(2)), "");
    std::vector<std::string> notes;
    EXPECT_EQ(writer->Finish(notes), "");
    // After Finish, both Add and a second Finish are refused, and the file keeps only the two
    // frames accepted, 5 and 9.
    EXPECT_EQ(writer->Add(12, Scene(3)),
              path + ": cannot add frame 12: the animation is already finished");
    EXPECT_EQ(writer->Finish(notes), path + ": the animation is already finished");
    const Played played = Play(path, path.ends_with(".gif") ? "gif" : "apng");
    ASSERT_EQ(played.pictures.size(), 2u);
    EXPECT_EQ(FirstDifference(played.pictures[0], Scene(0)), "");
    EXPECT_EQ(FirstDifference(played.pictures[1], Scene(2)), "");
  }
}

TEST_F(AnimationFile, FailuresNameThePathAndLeaveNoFileBehind) {
  folder_.MakeFolder("folder.gif");
  // These paths lead to something other than a regular file: links to /dev/full, and a FIFO below.
  // The writer refuses them and leaves them as they are.
  std::filesystem::create_symlink("/dev/full", folder_ / "device.apng");
  std::filesystem::create_symlink("/dev/full", folder_ / "device.gif");
  ASSERT_EQ(mkfifo((folder_ / "pipe.apng").c_str(), 0644), 0);
  const std::string notAFile =
      ": cannot create: is not a regular file, and only a file is replaced";
  struct Case {
    std::string name;
    int frames;
    std::string message;    // after the path
    bool inTheWay = false;  // something the writer did not make, which it leaves as it is
    bool diskFills = false;
  };
  for (const Case& test : std::vector<Case>{
           {"run.mp4", 1,
            ": cannot tell which kind of animation to write: name it .apng, .png or .gif"},
           {"run", 1,
            ": cannot tell which kind of animation to write: name it .apng, .png or .gif"},
           {"missing/run.apng", 1, ": cannot create: No such file or directory"},
           {"missing/run.gif", 1, ": cannot create: No such file or directory"},
           {"folder.gif", 1, ": cannot create: Is a directory", true},
           {"device.apng", 1, notAFile, true},
           {"device.gif", 1, notAFile, true},
           {"pipe.apng", 1, notAFile, true},
           {"full.apng", 3, ": cannot write: File too large", false, true},
           {"full.gif", 3, ": cannot write: File too large", false, true},
           {"empty.apng", 0, ": no frames to write"},
           {"empty.gif", 0, ": no frames to write"},
       }) {
    SCOPED_TRACE(test.name);
    const std::string path = (folder_ / test.name).string();
    // The limit lives inside the loop body, so only the two diskFills cases run under it, and it
    // is gone before the next case.
    std::optional<FileSizeLimit> disk;
    if (test.diskFills) disk.emplace(1024);
    auto opened = OpenAnimation(path);
    std::string message;
    if (auto* writer = std::get_if<std::unique_ptr<AnimationWriter>>(&opened)) {
      // Adding stops at the first error, but Finish is still called.
      for (int frame = 0; frame < test.frames && message.empty(); ++frame) {
        message = (*writer)->Add(frame, frame % 2 ? Gradient() : Scene(frame));
      }
      std::vector<std::string> notes;
      const std::string finished = (*writer)->Finish(notes);
      // Finish's message counts only when every Add succeeded, so the first failure is the one
      // reported.
      if (message.empty()) message = finished;
    } else {
      message = std::get<std::string>(opened);
    }
    EXPECT_EQ(message, path + test.message);
    // symlink_status does not follow links, so a link counts as existing even when its target is
    // gone.
    if (test.inTheWay) {
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << "it stays";
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
  }
  // A run that fails between frames drops its writer unfinished.
  for (const char* name : {"abandoned.apng", "abandoned.gif"}) {
    const std::string path = (folder_ / name).string();
    auto opened = OpenAnimation(path);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<AnimationWriter>>(opened)) << name;
    auto& writer = std::get<std::unique_ptr<AnimationWriter>>(opened);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(writer->Add(frame, Scene(frame)), "");
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    // Destroying the writer without calling Finish must remove the file that existed while it was
    // writing.
    writer.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << name;
  }
}

// DelayOfFrames turns a count of console frames into an APNG delay whose numerator and denominator
// each fit in 16 bits. One frame is 1001/60000 s, and 65 frames are 65065/60000, reduced by 5 to
// 13013/12000. For 67 frames, 67067/60000 has too large a numerator and shares no factor with
// 60000, so 1118/1000 is given. Past 65535 s, the delay stops at 65535/1.
TEST(AnimationDelay, ExactWhereSixteenBitsHoldItElseTheFinestThatFits) {
  struct Case {
    long long frames;
    int numerator;
    int denominator;
  };
  for (const Case& test : std::vector<Case>{
           {1, 1001, 60000},
           {60, 1001, 1000},
           {61, 61061, 60000},
           {65, 13013, 12000},
           {67, 1118, 1000},     // 1.11778 s
           {97000, 16183, 10},   // 1618.28 s
           {3900000, 65065, 1},  // 65065 s exactly
           {4000000, 65535, 1},  // 66733 s, longer than any delay
           {INT_MAX, 65535, 1},
       }) {
    const ApngDelay delay = DelayOfFrames(test.frames);
    EXPECT_EQ(delay.numerator, test.numerator) << test.frames;
    EXPECT_EQ(delay.denominator, test.denominator) << test.frames;
  }
}

}  // namespace
