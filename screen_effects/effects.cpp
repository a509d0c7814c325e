/*
 * Steps the L/R slide once per frame: StartSlideState remembers the first sample, and StepSlide
 * starts a slide only while idle, moves the offset by kSlideStep toward ±kSlideBound, and lists
 * the incoming layer before the current one.
 */
#include "effects.h"

namespace {

void AddLayer(FrameLayers& layers, std::int32_t effectIndex, std::int32_t x) {
  layers.layers[layers.count++] = {effectIndex, x};
}

}  // namespace

SlideState StartSlideState(const ControllerSample& first) {
  SlideState state;
  state.remembered = first;
  return state;
}

FrameLayers StepSlide(SlideState& state, const ControllerSample& sample) {
  FrameLayers layers;
  // A held trigger still matches the remembered sample, so one press starts one slide; with L and
  // R pressed together, R's check comes last and wins.
  if (state.mode == SlideMode::Idle && sample.buttons != state.remembered.buttons) {
    state.remembered = sample;
    if ((sample.buttons & kButtonL) && state.currentIndex >= 0) state.mode = SlideMode::Back;
    if ((sample.buttons & kButtonR) && state.currentIndex < kHighestEffect)
      state.mode = SlideMode::Forward;
  }
  if (state.mode == SlideMode::Forward) {
    if (state.offset > -kSlideBound) {
      state.offset -= kSlideStep;
      // Going forward from index -1, effect 0 enters at x 472 and reaches x 0 after 60 steps; the
      // next frame makes it the current one.
      AddLayer(layers, state.currentIndex + 1, state.offset + kSlideBound);
    } else {
      ++state.currentIndex;
      state.offset = 0;
      state.mode = SlideMode::Idle;
    }
  }
  if (state.mode == SlideMode::Back) {
    if (state.offset < kSlideBound) {
      state.offset += kSlideStep;
      if (state.currentIndex > 0)
        AddLayer(layers, state.currentIndex - 1, state.offset - kSlideBound);
    } else {
      --state.currentIndex;
      state.offset = 0;
      state.mode = SlideMode::Idle;
    }
  }
  if (state.currentIndex >= 0) AddLayer(layers, state.currentIndex, state.offset);
  return layers;
}
