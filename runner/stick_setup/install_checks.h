// Whether --install-on can write a path on the stick, asked of every path before anything is
// written, so an installation is done whole or not at all.
#pragma once

#include <filesystem>
#include <string>

// Why a file cannot be made or replaced at `path`, under `stick`: a folder above it that is no
// folder or takes no new entry, or something other than a regular file there, or a file that
// cannot be replaced (immutable, append-only). Empty when it can.
std::string FileDestinationProblem(const std::filesystem::path& stick,
                                   const std::filesystem::path& path);

// Why a folder cannot be made or kept at `path`, under `stick`: as for a file, or something other
// than a folder (a link to nothing included) there. Empty when it can.
std::string FolderDestinationProblem(const std::filesystem::path& stick,
                                     const std::filesystem::path& path);
