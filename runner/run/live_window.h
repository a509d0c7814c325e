// The run shown live in a window, paced at the console's frame rate, with the keyboard and game
// controllers as the console's buttons.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "console/ctrl.h"
#include "engine/picture.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct _SDL_GameController;

class LiveWindow {
 public:
  // A window `scale` times the console's screen, or the reason there is none.
  static std::variant<std::unique_ptr<LiveWindow>, std::string> Open(int scale);
  ~LiveWindow();
  LiveWindow(const LiveWindow&) = delete;
  LiveWindow& operator=(const LiveWindow&) = delete;

  // Handles what happened since the last call; false once the user asked to end the run.
  bool HandleEvents();
  // The console buttons the player holds on the keyboard and controllers, and those pressed and
  // already let go since the last call, so a quick tap still lasts a frame.
  ButtonSet TakeButtons();
  void Show(const host::Picture& picture);
  // Waits for the wall clock to reach the end of this frame, at 59.94 frames per second.
  void WaitForFrameEnd();

 private:
  LiveWindow() = default;

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::vector<_SDL_GameController*> controllers_;
  ButtonSet tapped_ = 0;
  std::chrono::steady_clock::time_point start_;
  long long framesPaced_ = 0;
};
