/*
 * Hides and restores folders by renaming each FolderTable entry between its visible and hidden
 * path. ToggleFolders picks the pass from the stored state, then saves the new state.
 */
#include "folders.h"

#include "console/io.h"

void HideFolders(const Settings& settings) {
  for (int category = 0; category < kCategoryCount; ++category) {
    // Only a flag of exactly 1 hides a category; 0, 2 or -1 all leave it alone.
    if (settings.categoryEnabled[category] != 1) continue;
    for (const FolderPair& pair : FolderTable) {
      if (pair.category == category) sceIoRename(pair.visiblePath, pair.hiddenPath);
    }
  }
}

void RestoreFolders() {
  for (const FolderPair& pair : FolderTable) sceIoRename(pair.hiddenPath, pair.visiblePath);
}

HideState ToggleFolders(Settings& settings, const std::int32_t digits[4]) {
  HideState newState;
  if (settings.hideState == HideState::Unhidden) {
    HideFolders(settings);
    newState = HideState::Hidden;
  } else {
    RestoreFolders();
    newState = HideState::Unhidden;
  }
  SaveSettings(settings, newState, digits);
  settings.hideState = newState;
  return newState;
}
