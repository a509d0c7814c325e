#include <gtest/gtest.h>

#include "console/ctrl.h"

namespace {

struct Case {
  ButtonSet previous;
  ButtonSet current;
  ButtonSet mask;
  bool newlyPressed;
};

TEST(NewlyPressed, ActsOnceWhenTheMaskedBitsChangeToNonEmpty) {
  const Case cases[] = {
      {0, kButtonR, kButtonR, true},                    // pressed now
      {kButtonR, kButtonR, kButtonR, false},            // held
      {kButtonR, 0, kButtonR, false},                   // released
      {0, 0, kButtonR, false},                          // never pressed
      {kButtonL, kButtonL | kButtonR, kButtonR, true},  // other buttons do not matter
      {kButtonR, kButtonR | kButtonL, kButtonR, false},
      {kButtonL, kButtonR, kButtonL | kButtonR, true},             // a different part of a set
      {kButtonL, kButtonL | kButtonR, kButtonL | kButtonR, true},  // more of a set
      {kButtonL | kButtonR, kButtonL, kButtonL | kButtonR, true},  // less of a set, still held
      {0, kButtonR, 0, false},                                     // the empty set never acts
  };
  for (const Case& c : cases) {
    ControllerSample previous{};
    ControllerSample current{};
    previous.buttons = c.previous;
    current.buttons = c.current;
    EXPECT_EQ(IsNewlyPressed(current, previous, c.mask), c.newlyPressed)
        << "previous " << c.previous << " current " << c.current << " mask " << c.mask;
  }
}

}  // namespace
