// The effect table and the slide state that the L and R triggers step through.
#pragma once

#include <cstdint>

#include "console/ctrl.h"

struct Effect {
  std::uint32_t operation;  // colour logic operation, 0-15
  std::uint32_t colour;     // 0xAABBGGRR
};

inline constexpr std::uint32_t kInverted = 10;
inline constexpr std::uint32_t kEquiv = 9;
inline constexpr std::uint32_t kNor = 8;
inline constexpr std::uint32_t kNand = 14;
inline constexpr std::uint32_t kXor = 6;
inline constexpr std::uint32_t kAndInverted = 4;
inline constexpr std::uint32_t kOrInverted = 13;
inline constexpr std::uint32_t kOrReverse = 11;
inline constexpr std::uint32_t kAndReverse = 2;
inline constexpr std::uint32_t kOr = 7;
inline constexpr std::uint32_t kAnd = 1;

inline constexpr std::uint32_t kWhite = 0xFFFFFFFF;
inline constexpr std::uint32_t kMagenta = 0xFFFF00FF;
inline constexpr std::uint32_t kCyan = 0xFFFFFF00;
inline constexpr std::uint32_t kYellow = 0xFF00FFFF;

inline constexpr Effect EffectTable[31] = {
    {kInverted, kWhite},                                                       //
    {kEquiv, kMagenta},       {kEquiv, kCyan},       {kEquiv, kYellow},        //
    {kNor, kMagenta},         {kNor, kCyan},         {kNor, kYellow},          //
    {kNand, kMagenta},        {kNand, kCyan},        {kNand, kYellow},         //
    {kXor, kMagenta},         {kXor, kCyan},         {kXor, kYellow},          //
    {kAndInverted, kMagenta}, {kAndInverted, kCyan}, {kAndInverted, kYellow},  //
    {kOrInverted, kMagenta},  {kOrInverted, kCyan},  {kOrInverted, kYellow},   //
    {kOrReverse, kMagenta},   {kOrReverse, kCyan},   {kOrReverse, kYellow},    //
    {kAndReverse, kMagenta},  {kAndReverse, kCyan},  {kAndReverse, kYellow},   //
    {kOr, kMagenta},          {kOr, kCyan},          {kOr, kYellow},           //
    {kAnd, kMagenta},         {kAnd, kCyan},         {kAnd, kYellow},          //
};

inline constexpr std::int32_t kHighestEffect = 30;
// Whole pixels: every offset a slide takes is a multiple of the step, so integers hold them
// exactly and console code needs no floating point.
inline constexpr std::int32_t kSlideStep = 8;
inline constexpr std::int32_t kSlideBound = 480;

enum class SlideMode { Idle, Forward, Back };

struct SlideState {
  std::int32_t currentIndex = -1;
  SlideMode mode = SlideMode::Idle;
  std::int32_t offset = 0;  // left edge of the current layer, in pixels
  ControllerSample remembered{};
};

// The layers a frame draws, in drawing order: at most the incoming one, then the current one.
struct FrameLayers {
  struct Layer {
    std::int32_t effectIndex;
    std::int32_t x;
  };
  int count = 0;
  Layer layers[2] = {};
};

// The state at thread start, remembering the first sample.
SlideState StartSlideState(const ControllerSample& first);
// One frame of the slide rules: looks at the sample only when idle, steps any slide, and says
// which layers to draw where.
FrameLayers StepSlide(SlideState& state, const ControllerSample& sample);
