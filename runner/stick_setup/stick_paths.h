// Paths of the memory stick (ms0:/...) on the folder that plays it, found as FAT finds names:
// in any case, and never outside the folder.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

// The host path of `relative` (such as "seplugins/game.txt") under `stick`: each name matches an
// entry of any case that is there, or stays as written; ".." goes back a folder by name. Returns a
// message when a ".." would go above the stick, or when the path, through links, leads out of it.
std::variant<std::filesystem::path, std::string> StickFile(const std::filesystem::path& stick,
                                                           const std::string& relative);

// Whether a console path is on the memory stick: it starts with "ms0:/", in any case.
bool IsStickPath(const std::string& consolePath);

// The host path of a console path "ms0:/..." under `stick`, as StickFile finds it; a path on
// another device gets a message.
std::variant<std::filesystem::path, std::string> StickFileOfConsolePath(
    const std::filesystem::path& stick, const std::string& consolePath);
