// The folder-hiding plug-in's configuration, its text form and the settings file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/ctrl.h"

enum class HideState { Unhidden, Hidden };

// Indexes of `categoryEnabled`, in the order the file and the folder passes take them.
enum FolderCategory { kPhoto, kMusic, kVideo, kIso, kGame, kCategoryCount };

inline constexpr int kLineTextSize = 127;  // 126 characters and the terminator

struct Settings {
  ButtonSet openButton = kButtonR;
  ButtonSet confirmButton = kButtonL;
  std::int32_t accessCode = 0;
  std::int32_t categoryEnabled[kCategoryCount] = {};
  HideState hideState = HideState::Hidden;
  char openButtonText[kLineTextSize] = "";
  char confirmButtonText[kLineTextSize] = "";
  bool fromDefaults = false;
  // The file is there but a fault kept it from being read: no code is accepted until it is.
  bool unknown = false;
};

using ButtonCode = std::int32_t;

struct ButtonCodeEntry {
  ButtonCode code;
  ButtonSet buttons;
};

inline constexpr ButtonCodeEntry ButtonCodeTable[] = {
    {9, kButtonR},      {10, kButtonL},        {11, kButtonCircle}, {12, kButtonSquare},
    {13, kButtonCross}, {14, kButtonTriangle}, {15, kButtonSelect}, {16, kButtonStart},
    {17, kButtonUp},    {18, kButtonDown},     {19, kButtonLeft},   {20, kButtonRight},
};

inline constexpr char kSettingsPath[] = "ms0:/seplugins/tolvaric/tolvaric.ini";
// The new text is written here first and renamed into place once it is complete.
inline constexpr char kSettingsTempPath[] = "ms0:/seplugins/tolvaric/tolvaric.tmp";
inline constexpr char kDefaultSettingsText[] = "9\n10\n7395\n1\n1\n1\n1\n1\nunhidden";
// Room for two texts of 126 characters and two line ends, four digits, five numbers of 11
// characters, six line feeds and the state word: more than any rewrite needs.
inline constexpr std::size_t kSettingsTextCapacity = 126 * 2 + 2 + 4 + 5 * 11 + 6 + 8 + 1;
// Nine lines of at most 126 characters are all a read can take.
inline constexpr std::size_t kSettingsReadCapacity = 9 * 126;

// A button code from 9 to 20 names one button; any other number is used as a button set.
ButtonSet LookUpButtonCode(std::int32_t number);

// "%d" as the settings file reads it: leading white space, an optional sign and digits,
// saturated to 32 bits. Returns false, leaving `value` alone, when no number starts the text.
bool ParseDecimal(const char* text, std::int32_t& value);

// Fills `settings` from the file's bytes as a read at start-up does; `fromDefaults` stays clear.
void ParseSettingsText(const char* data, std::size_t size, Settings& settings);
// The settings as they would be after a start that found no readable file.
void ApplyDefaultSettings(Settings& settings);
// Composes the file's text with a new state and the dialled digits; returns its length.
std::size_t ComposeSettingsText(const Settings& settings, HideState newState,
                                const std::int32_t digits[4], char* text, std::size_t capacity);
// A text the plug-in itself wrote in full: it ends in a state line.
bool IsCompleteSettingsText(const char* data, std::size_t size);

// Reads the settings file into `settings`, starting from a fresh `Settings` each time. Only a file
// that does not exist gets the defaults and the default file; one that exists but cannot be opened
// or read to its end is left as it is and marks the settings `unknown`.
void LoadSettings(Settings& settings);
// Replaces the settings file with the current settings, the new state and the dialled digits.
void SaveSettings(const Settings& settings, HideState newState, const std::int32_t digits[4]);
