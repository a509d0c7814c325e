// The fixed table of folders and the passes that hide and restore them.
#pragma once

#include <cstdint>

#include "settings.h"

struct FolderPair {
  const char* visiblePath;
  const char* hiddenPath;
  FolderCategory category;
};

inline constexpr FolderPair FolderTable[] = {
    {"ms0:/PSP/PHOTO", "ms0:/PSP/PH0TO", kPhoto},
    {"ms0:/PICTURE", "ms0:/P1CTURE", kPhoto},
    {"ms0:/PSP/MUSIC", "ms0:/PSP/MUS1C", kMusic},
    {"ms0:/MUSIC", "ms0:/MUS1C", kMusic},
    {"ms0:/VIDEO", "ms0:/V1DEO", kVideo},
    {"ms0:/MP_ROOT/100MNV01", "ms0:/MP_ROOT/100MNVO1", kVideo},
    {"ms0:/MP_ROOT/100ANV01", "ms0:/MP_ROOT/100ANVO1", kVideo},
    {"ms0:/ISO", "ms0:/IS0", kIso},
    {"ms0:/PSP/GAME", "ms0:/PSP/GAM3", kGame},
    {"ms0:/PSP/GAME150", "ms0:/PSP/GAM3150", kGame},
    {"ms0:/PSP/GAME271", "ms0:/PSP/GAM3271", kGame},
    {"ms0:/PSP/GAME302", "ms0:/PSP/GAM3302", kGame},
    {"ms0:/PSP/GAME303", "ms0:/PSP/GAM3303", kGame},
    {"ms0:/PSP/GAME310", "ms0:/PSP/GAM3310", kGame},
    {"ms0:/PSP/GAME330", "ms0:/PSP/GAM3330", kGame},
    {"ms0:/PSP/GAME340", "ms0:/PSP/GAM3340", kGame},
    {"ms0:/PSP/GAME351", "ms0:/PSP/GAM3351", kGame},
    {"ms0:/PSP/GAME352", "ms0:/PSP/GAM3352", kGame},
};

// Renames the folders of every category whose flag is exactly 1 to their hidden names.
void HideFolders(const Settings& settings);
// Renames all 18 folders back to their visible names, whatever the flags say.
void RestoreFolders();
// Runs the pass the current state selects, rewrites the settings file with the dialled digits
// and the new state, flips `hideState` and returns it.
HideState ToggleFolders(Settings& settings, const std::int32_t digits[4]);
