// Lists of frames such as "0,60,100-120".
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <variant>

std::variant<std::set<int>, std::string> ParseFrameSelection(std::string_view text);
