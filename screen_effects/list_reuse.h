// Whether a list's buffer may be written again: the engine runs beside the CPU, behind the game's
// lists, and reads a queued list's words only when it reaches them.
#pragma once

// Asks the engine, without waiting, whether it is done with the list; a list it no longer knows
// is done.
bool EngineDoneWith(int listId);
