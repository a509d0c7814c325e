/*
 * Lays a parsed module into a caller-supplied image so it runs at a given base. ImageSize gives
 * the bytes the image needs. PlaceImage copies each segment's file bytes to its module-relative
 * address and applies the relocations with the base. BindImports rewrites each import stub into a
 * system call whose number the caller's numberFor gives. Both write the same image, so PlaceImage
 * run after BindImports would copy segment bytes back over any stub they cover.
 */
#include "loader/prx_placement.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/hex_text.h"
#include "common/nid.h"
#include "services/service_table.h"

namespace host {

namespace {

// Host byte order and no bounds check: each caller checks the offset first.
std::uint32_t LoadWord(std::span<std::uint8_t> image, std::uint32_t at) {
  std::uint32_t word;
  std::memcpy(&word, image.data() + at, 4);
  return word;
}

void StoreWord(std::span<std::uint8_t> image, std::uint32_t at, std::uint32_t word) {
  std::memcpy(image.data() + at, &word, 4);
}

// An import for messages: the name the module's own symbols give its stub, else the name its NID
// has in any library the host console knows, with the library and the NID.
std::string ImportName(const PrxFile& prx, const std::string& library,
                       const PrxImportedFunction& function) {
  std::string name = "name unknown";
  // FunctionAt returns the function that contains the address, so only one starting exactly at the
  // stub names it.
  if (const PrxFunction* stub = FunctionAt(prx.functions, function.stubAddress);
      stub != nullptr && stub->address == function.stubAddress) {
    name = stub->name;
  } else {
    for (const ServiceRow& row : ServiceTable()) {
      // The loop does not stop at a match, so the last row whose NID matches wins.
      if (NidOf(row.name) == function.nid) name = std::string(row.name);
    }
  }
  return library + " NID " + HexWord(function.nid) + " (" + name + ")";
}

// Names at most this many imports the host lacks, so the message stays one readable line.
constexpr std::size_t kMostMissingImportsNamed = 8;

std::string MissingImports(const std::vector<std::string>& missing) {
  std::string message = "imports " + std::to_string(missing.size()) +
                        (missing.size() == 1 ? " service" : " services") +
                        " the host console does not provide (it provides those the console/ "
                        "headers declare): ";
  // With 11 missing imports, the first 8 are named and " and 3 more" follows.
  for (std::size_t i = 0; i < missing.size() && i < kMostMissingImportsNamed; ++i) {
    message += (i == 0 ? "" : ", ") + missing[i];
  }
  if (missing.size() > kMostMissingImportsNamed) {
    message += " and " + std::to_string(missing.size() - kMostMissingImportsNamed) + " more";
  }
  return message;
}

}  // namespace

std::uint32_t ImageSize(const PrxFile& prx) {
  std::uint64_t end = 0;
  for (const PrxSegment& segment : prx.segments) {
    // Summed in 64 bits and then clamped, so a segment at 0xFFFFFF00 of 0x200 bytes gives
    // 0xFFFFFFFF, not a wrapped 0x100.
    end = std::max(end, std::uint64_t{segment.address} + segment.memorySize);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(end, 0xFFFFFFFF));
}

std::optional<std::string> PlaceImage(const PrxFile& prx, std::uint32_t base,
                                      std::span<std::uint8_t> image) {
  for (const PrxSegment& segment : prx.segments) {
    // Only the file bytes must fit. The zero-filled tail beyond them is neither checked nor
    // written here, so it keeps whatever the image held.
    if (std::uint64_t{segment.address} + segment.bytes.size() > image.size()) {
      return "segment at " + Hex(segment.address) + " does not fit the image";
    }
    std::copy(segment.bytes.begin(), segment.bytes.end(), image.begin() + segment.address);
  }
  // Each HI16 takes the carry of the LO16 that follows it; a LO16 with no HI16 before it stands
  // alone.
  std::vector<std::uint32_t> pendingHighs;
  for (const PrxRelocation& relocation : prx.relocations) {
    // at() throws for a segment index past the list. Any error returned below leaves the image
    // already placed and partly relocated.
    const PrxSegment& from = prx.segments.at(relocation.offsetSegment);
    const std::uint32_t delta = base + prx.segments.at(relocation.addressSegment).address;
    const std::uint64_t at = std::uint64_t{from.address} + relocation.offset;
    if (at + 4 > image.size() || at % 4 != 0) {
      return "relocation at " + Hex(at) + " lies outside the image or is not word-aligned";
    }
    const auto place = static_cast<std::uint32_t>(at);
    const std::uint32_t word = LoadWord(image, place);
    switch (relocation.type) {
      case kRelocation32:
        StoreWord(image, place, word + delta);
        break;
      case kRelocation26: {
        // The 26-bit field holds a word index. The relocated target must share its top four bits
        // with the jump's own loaded address, base + place, or the jump cannot reach it.
        const std::uint32_t target = ((word & 0x03FFFFFF) << 2) + delta;
        if ((target & 0xF0000000) != ((base + place) & 0xF0000000)) {
          return "jump at " + Hex(at) + " leaves its 256 MiB region";
        }
        StoreWord(image, place, (word & 0xFC000000) | ((target >> 2) & 0x03FFFFFF));
        break;
      }
      case kRelocationHi16:
        pendingHighs.push_back(place);
        break;
      case kRelocationLo16: {
        const auto low = static_cast<std::int16_t>(word & 0xFFFF);
        for (const std::uint32_t pendingHigh : pendingHighs) {
          const std::uint32_t highWord = LoadWord(image, pendingHigh);
          // highWord << 16 drops the opcode bits and leaves the immediate as the upper half.
          // Adding 0x8000 before the shift makes up for the sign of the new low half. For example,
          // high 0x0001, low 0x8000 (-0x8000) and delta 0x08804000 give full 0x0880C000, high
          // 0x0881 and low 0xC000, and 0x08810000 - 0x4000 is 0x0880C000 again.
          const std::uint32_t full = (highWord << 16) + static_cast<std::uint32_t>(low) + delta;
          const std::uint32_t high = (full + 0x8000) >> 16;
          StoreWord(image, pendingHigh, (highWord & 0xFFFF0000) | (high & 0xFFFF));
        }
        pendingHighs.clear();
        StoreWord(image, place, (word & 0xFFFF0000) | ((word + delta) & 0xFFFF));
        break;
      }
      default:
        break;
    }
  }
  if (!pendingHighs.empty()) {
    return "HI16 relocation at " + Hex(pendingHighs.front()) + " has no LO16 after it";
  }
  return std::nullopt;
}

std::optional<std::string> BindImports(const PrxFile& prx, std::span<std::uint8_t> image,
                                       const ServiceNumberFor& numberFor,
                                       std::vector<BoundStub>& stubs) {
  // Missing services are gathered rather than returned at once, so one message names them all; a
  // misplaced stub still returns at once.
  std::vector<std::string> missing;
  for (const PrxImport& library : prx.imports) {
    for (const PrxImportedFunction& function : library.functions) {
      const auto number = numberFor(library.library, function.nid);
      if (!number) {
        missing.push_back(ImportName(prx, library.library, function));
        continue;
      }
      // Both words of the stub are overwritten, so all 8 bytes must lie in the image.
      if (std::uint64_t{function.stubAddress} + 8 > image.size() || function.stubAddress % 4 != 0) {
        return "import stub at " + Hex(function.stubAddress) +
               " lies outside the image or is not word-aligned";
      }
      // As the console's loader binds it: the call returns with the system call in the delay slot.
      constexpr std::uint32_t kJumpToReturnAddress = 0x03E00008;
      constexpr std::uint32_t kSystemCall = 0x0000000C;
      StoreWord(image, function.stubAddress, kJumpToReturnAddress);
      // The service number fills the 20-bit code field from bit 6: number 0x2015 makes the word
      // 0x0008054C.
      StoreWord(image, function.stubAddress + 4, kSystemCall | (*number & 0xFFFFF) << 6);
      stubs.push_back({function.stubAddress, *number});
    }
  }
  if (!missing.empty()) return MissingImports(missing);
  // The sort runs only on success and also covers any entries the vector already held. When an
  // import is missing, the stubs bound so far stay in the vector unsorted.
  std::sort(stubs.begin(), stubs.end(),
            [](const BoundStub& a, const BoundStub& b) { return a.offset < b.offset; });
  return std::nullopt;
}

}  // namespace host
