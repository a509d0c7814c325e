/*
 * Maps SDL game controller input onto the console's button bits through one table. The table
 * serves both single button events and polling of a controller's current state, where the analogue
 * triggers also count.
 */
#include "run/controller_buttons.h"

namespace {

struct ControllerButton {
  SDL_GameControllerButton control;
  ButtonSet button;
};

// By position, as SDL's controller mapping names them: the bottom face button is Cross.
constexpr ControllerButton kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, kButtonCross},
    {SDL_CONTROLLER_BUTTON_B, kButtonCircle},
    {SDL_CONTROLLER_BUTTON_X, kButtonSquare},
    {SDL_CONTROLLER_BUTTON_Y, kButtonTriangle},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kButtonL},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kButtonR},
    {SDL_CONTROLLER_BUTTON_START, kButtonStart},
    {SDL_CONTROLLER_BUTTON_BACK, kButtonSelect},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kButtonUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kButtonDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kButtonLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kButtonRight},
};

constexpr Sint16 kTriggerPressed = 16384;

}  // namespace

ButtonSet ButtonOfControl(SDL_GameControllerButton control) {
  for (const ControllerButton& mapped : kControllerButtons) {
    if (mapped.control == control) return mapped.button;
  }
  // Buttons the table leaves out, such as the guide button, stand for no console button.
  return 0;
}

ButtonSet HeldOnController(SDL_GameController* controller) {
  ButtonSet held = 0;
  for (const ControllerButton& mapped : kControllerButtons) {
    if (SDL_GameControllerGetButton(controller, mapped.control) != 0) held |= mapped.button;
  }
  // SDL reports a trigger from 0 to 32767, so 16384 is about half way. The trigger and its
  // shoulder button set the same bit.
  if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerPressed) {
    held |= kButtonL;
  }
  if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerPressed) {
    held |= kButtonR;
  }
  return held;
}
