/*
 * Polls the list's state without waiting, and an error counts as done.
 */
#include "list_reuse.h"

#include "console/ge.h"

bool EngineDoneWith(int listId) {
  const int state = sceGeListSync(listId, 1);
  return state == kGeListDone || state < 0;
}
