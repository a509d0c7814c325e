// Which animation writer a path asks for, by its extension, and opening it.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "output/animation_writer.h"

// Why `path` names no kind of animation (.apng, .png, .gif in any case), or empty.
std::string AnimationKindProblem(const std::string& path);

// Opens `path` for writing; .apng or .png gives an APNG, .gif a GIF; any other extension, or a
// file that cannot be created, gives a message naming the path.
std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenAnimation(const std::string& path);
