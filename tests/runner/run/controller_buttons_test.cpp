/*
 * Checks how a game controller's state becomes a console ButtonSet, on a virtual controller that
 * SDL makes up. The fixture sets a virtual button or trigger, lets SDL refresh the controller,
 * then asks HeldOnController what is held. Each test asks for one console bit per face, shoulder,
 * start, select and direction button, and none for guide or a stick click. A trigger must be
 * pulled far enough to count as its shoulder, and held controls combine as a bitwise OR.
 */
#include "run/controller_buttons.h"

#include <gtest/gtest.h>

namespace {

// A controller SDL makes up, with every standard button and axis, mapped as real pads are.
class ControllerButtons : public ::testing::Test {
 protected:
  // The virtual device gets every standard axis and button and no hats, and is opened as a game
  // controller. Its joystick handle is kept so the tests can set raw inputs.
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index_, 0) << SDL_GetError();
    controller_ = SDL_GameControllerOpen(index_);
    ASSERT_NE(controller_, nullptr) << SDL_GetError();
    joystick_ = SDL_GameControllerGetJoystick(controller_);
  }
  // Each guard matches the setup step that produced it, so a SetUp that stopped partway still
  // closes and detaches only what exists.
  void TearDown() override {
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_Quit();
  }

  // The update makes the controller take the new raw state before HeldOnController reads it.
  ButtonSet HeldWith(SDL_GameControllerButton control, Uint8 state) {
    SDL_JoystickSetVirtualButton(joystick_, control, state);
    SDL_GameControllerUpdate();
    return HeldOnController(controller_);
  }
  // A trigger pulled `pulled` of 32767 of the way; the joystick under it spans the whole range.
  ButtonSet HeldWithTrigger(SDL_GameControllerAxis trigger, int pulled) {
    // The raw axis runs from -32768 to 32767 and the test expects the trigger to read it as 0 to
    // 32767. For example, pulled 20000 is raw 2*20000-32768 = 7232, which should read back within
    // 1 of 20000.
    SDL_JoystickSetVirtualAxis(joystick_, trigger, static_cast<Sint16>(2 * pulled - 32768));
    SDL_GameControllerUpdate();
    EXPECT_NEAR(SDL_GameControllerGetAxis(controller_, trigger), pulled, 1);
    return HeldOnController(controller_);
  }

  int index_ = -1;
  SDL_GameController* controller_ = nullptr;
  SDL_Joystick* joystick_ = nullptr;
};

// Each button is checked twice: as a held state read from the controller, and as a single control
// mapped through ButtonOfControl. Releasing it must clear the set before the next case.
TEST_F(ControllerButtons, EachButtonIsTheConsoleButtonInItsPlace) {
  const struct {
    SDL_GameControllerButton control;
    ButtonSet button;
  } cases[] = {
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
      {SDL_CONTROLLER_BUTTON_GUIDE, 0},
      {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HeldWith(c.control, 1), c.button) << SDL_GameControllerGetStringForButton(c.control);
    EXPECT_EQ(ButtonOfControl(c.control), c.button) << "a tap, seen as an event";
    EXPECT_EQ(HeldWith(c.control, 0), 0);
  }
  // A stays held, so the next press shows that buttons combine as bits and are not replaced.
  HeldWith(SDL_CONTROLLER_BUTTON_A, 1);
  EXPECT_EQ(HeldWith(SDL_CONTROLLER_BUTTON_DPAD_UP, 1), kButtonCross | kButtonUp);
}

// Trigger states persist between calls. The left trigger is still at 20000 when the right one is
// pulled, giving L|R, and releasing the left leaves only R. A pull of 12000 is below the point at
// which a trigger counts.
TEST_F(ControllerButtons, TriggersPulledPastHalfWayAreTheShoulders) {
  EXPECT_EQ(HeldWithTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000), 0) << "a finger resting on it";
  EXPECT_EQ(HeldWithTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000), kButtonL);
  EXPECT_EQ(HeldWithTrigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), kButtonL | kButtonR);
  EXPECT_EQ(HeldWithTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0), kButtonR);
}

}  // namespace
