/*
 * Shows the running picture in an SDL window and turns keys and controllers into console buttons.
 * Open starts SDL, refuses a video driver that shows nothing, and builds the window, renderer and
 * a streaming texture; the destructor releases them in reverse. Each frame the caller runs
 * HandleEvents, which records taps and tracks controllers as they come and go. It then runs
 * TakeButtons, Show and WaitForFrameEnd, which paces frames against a steady clock from the time
 * Open finished.
 */
#include "run/live_window.h"

#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "run/controller_buttons.h"

namespace {

struct KeyButton {
  SDL_Keycode key;
  ButtonSet button;
};

// The keys console emulators commonly use.
constexpr KeyButton kKeys[] = {
    {SDLK_UP, kButtonUp},       {SDLK_DOWN, kButtonDown},   {SDLK_LEFT, kButtonLeft},
    {SDLK_RIGHT, kButtonRight}, {SDLK_q, kButtonL},         {SDLK_w, kButtonR},
    {SDLK_z, kButtonCross},     {SDLK_x, kButtonCircle},    {SDLK_a, kButtonSquare},
    {SDLK_s, kButtonTriangle},  {SDLK_SPACE, kButtonStart}, {SDLK_RETURN, kButtonSelect},
};

ButtonSet ButtonOfKey(SDL_Keycode key) {
  for (const KeyButton& mapped : kKeys) {
    if (mapped.key == key) return mapped.button;
  }
  return 0;
}

// Behind by more frames than this, the pacing starts afresh instead of hurrying to catch up.
constexpr long long kFramesToCatchUp = 4;

// Counts frames at the exact rational frame time, converted to the clock's own ticks.
std::chrono::steady_clock::duration FramesDuration(long long frames) {
  using Frames =
      std::chrono::duration<long long,
                            std::ratio<host::kFrameTimeNumerator, host::kFrameTimeDenominator>>;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(Frames(frames));
}

// Starts SDL. Without XDG_RUNTIME_DIR, the Wayland library SDL probes prints a line of its own
// before ours; an empty folder of our own stands in for it during the probe, where no display is.
int InitSdl() {
  if (getenv("XDG_RUNTIME_DIR") != nullptr)
    return SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  std::string empty = (std::filesystem::temp_directory_path() / "plugin-host-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so empty then holds the folder's real name; if it fails,
  // SDL starts without the variable.
  const bool made = mkdtemp(empty.data()) != nullptr;
  if (made) setenv("XDG_RUNTIME_DIR", empty.c_str(), 1);
  const int result = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
  // The variable and the folder are only needed during SDL_Init's probe, so both go straight after
  // it.
  if (made) {
    unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    std::filesystem::remove(empty, ignored);
  }
  return result;
}

}  // namespace

std::variant<std::unique_ptr<LiveWindow>, std::string> LiveWindow::Open(int scale) {
  if (InitSdl() != 0) return std::string(SDL_GetError());
  // Without a display SDL falls back to drivers that show nothing; only a user's choice may.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr && (driver == "offscreen" || driver == "dummy")) {
    SDL_Quit();
    return std::string("no display to show it on (neither X11 nor Wayland answered)");
  }
  std::unique_ptr<LiveWindow> live(new LiveWindow());
  live->window_ = SDL_CreateWindow("plugin-host", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   host::kScreenWidth * scale, host::kScreenHeight * scale, 0);
  // Returning here destroys live, whose destructor releases only what was made and then calls
  // SDL_Quit.
  if (live->window_ == nullptr) return std::string(SDL_GetError());
  live->renderer_ = SDL_CreateRenderer(live->window_, -1, 0);
  if (live->renderer_ == nullptr) return std::string(SDL_GetError());
  // Nearest neighbour: every console pixel a sharp square.
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Pictures hold 0x00BBGGRR words, which is SDL's XBGR8888.
  live->texture_ =
      SDL_CreateTexture(live->renderer_, SDL_PIXELFORMAT_XBGR8888, SDL_TEXTUREACCESS_STREAMING,
                        host::kScreenWidth, host::kScreenHeight);
  if (live->texture_ == nullptr) return std::string(SDL_GetError());
  live->start_ = std::chrono::steady_clock::now();
  return live;
}

LiveWindow::~LiveWindow() {
  for (SDL_GameController* controller : controllers_) SDL_GameControllerClose(controller);
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool LiveWindow::HandleEvents() {
  bool open = true;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        open = false;
        break;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) open = false;
        // Key presses are kept until TakeButtons, so a key pressed and released between two frames
        // still counts once.
        tapped_ |= ButtonOfKey(event.key.keysym.sym);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        tapped_ |= ButtonOfControl(static_cast<SDL_GameControllerButton>(event.cbutton.button));
        break;
      case SDL_CONTROLLERDEVICEADDED:
        // Here which is a device index; on removal it is an instance ID, hence
        // SDL_GameControllerFromInstanceID below.
        if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
          controllers_.push_back(controller);
        }
        break;
      case SDL_CONTROLLERDEVICEREMOVED: {
        SDL_GameController* gone = SDL_GameControllerFromInstanceID(event.cdevice.which);
        const auto found = std::find(controllers_.begin(), controllers_.end(), gone);
        // Only controllers this window opened are closed.
        if (found != controllers_.end()) {
          SDL_GameControllerClose(gone);
          controllers_.erase(found);
        }
        break;
      }
      default:
        break;
    }
  }
  return open;
}

ButtonSet LiveWindow::TakeButtons() {
  // Taps come first, then whatever is still down now. SDL updates the keyboard state as events are
  // polled, so HandleEvents should run before this.
  ButtonSet held = tapped_;
  tapped_ = 0;
  const Uint8* keys = SDL_GetKeyboardState(nullptr);
  for (const KeyButton& key : kKeys) {
    if (keys[SDL_GetScancodeFromKey(key.key)] != 0) held |= key.button;
  }
  for (SDL_GameController* controller : controllers_) held |= HeldOnController(controller);
  return held;
}

void LiveWindow::Show(const host::Picture& picture) {
  // The pitch is one screen row of 32-bit words. RenderCopy with no rectangles stretches the
  // texture over the whole window, which gives the scale Open chose.
  SDL_UpdateTexture(texture_, nullptr, picture.pixels.data(),
                    host::kScreenWidth * static_cast<int>(sizeof(std::uint32_t)));
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

void LiveWindow::WaitForFrameEnd() {
  ++framesPaced_;
  const auto now = std::chrono::steady_clock::now();
  // Due times count from start_, so each frame aims at an absolute time and small oversleeps do
  // not add up.
  const auto due = start_ + FramesDuration(framesPaced_);
  // With kFramesToCatchUp at 4, being 10 frames late resets the count and returns at once. Being 3
  // frames late sleeps until a due time already past, so frames run back to back until they catch
  // up.
  if (now - due > FramesDuration(kFramesToCatchUp)) {
    start_ = now;
    framesPaced_ = 0;
    return;
  }
  std::this_thread::sleep_until(due);
}
