// What the loader needs from a module's ELF image, read from the file with every offset checked.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace host {

struct ModuleImage {
  struct Segment {
    std::uint64_t address;  // relative to the load base
    std::uint64_t size;
  };
  std::uint64_t entry = 0;              // relative; 0 when the image names none
  std::uint64_t moduleInfoAddress = 0;  // relative; 0 when the record's section is missing
  std::uint64_t moduleInfoSize = 0;
  std::uint64_t moduleInfoFileOffset = 0;  // the record in the file, to read it unloaded
  std::uint64_t moduleStart = 0;           // relative address of an exported module_start, or 0
  std::vector<Segment> segments;
  std::vector<std::string> exportedSymbols;
};

// The image, or the reason it cannot be a module.
std::variant<ModuleImage, std::string> ReadModuleImage(std::span<const std::uint8_t> bytes);

}  // namespace host
