/*
 * Holds the built-in demo as input script text: one FRAME BUTTONS line per change, with #
 * comments, in the form ParseInputScript reads.
 */
#include "input/demo_script.h"

// Frames must strictly increase. Each press gets a - line a few frames later, so the next press of
// the same button is a new change. Without it, two Up lines in a row would leave Up held without a
// break, since ButtonsAt reports the last change at or before a frame.
const char kDemoScript[] =
    R"(# The built-in demo: R opens the code overlay, L confirms the dialled code.
# A confirm of the untouched code 0000 is wrong.
20 R
26 -
40 L
46 -
# Dial 7395, the demo stick's code: the thousands digit down three times (0 9 8 7),
60 Down
64 -
68 Down
72 -
76 Down
80 -
# the hundreds digit up three times,
90 Right
94 -
98 Up
102 -
106 Up
110 -
114 Up
118 -
# the tens digit down once,
128 Right
132 -
136 Down
140 -
# the units digit up five times,
150 Right
154 -
158 Up
162 -
166 Up
170 -
174 Up
178 -
182 Up
186 -
190 Up
194 -
# and confirm: the folders are hidden.
210 L
216 -
# Hide the overlay, then show it again a little later.
300 R
306 -
360 R
366 -
# The digits are back at 0000 with the cursor on the units: dial 7395 again from the right,
380 Up
384 -
388 Up
392 -
396 Up
400 -
404 Up
408 -
412 Up
416 -
424 Left
428 -
432 Down
436 -
444 Left
448 -
452 Up
456 -
460 Up
464 -
468 Up
472 -
480 Left
484 -
488 Down
492 -
496 Down
500 -
504 Down
508 -
# and confirm: the folders are restored.
520 L
526 -
# Close the overlay with R, which also slides in the first effect. While R stays held, every other
# change of the buttons steps one effect further: here Triangle, pressed and released.
620 R
690 R+Triangle
760 R
830 R+Triangle
# Let go, then step back twice with L.
900 -
960 L
1030 L+Triangle
1100 -
)";
