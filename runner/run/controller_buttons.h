// Game controllers as the console's buttons, through SDL's controller mapping: any controller SDL
// knows lays out its buttons as one standard pad.
#pragma once

#include <SDL.h>

#include "console/ctrl.h"

// The console button a controller button stands for, or none.
ButtonSet ButtonOfControl(SDL_GameControllerButton control);
// The console buttons the controller holds now; a trigger pulled past half way counts as the
// shoulder button beside it.
ButtonSet HeldOnController(SDL_GameController* controller);
