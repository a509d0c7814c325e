// Command numbers of the graphics engine.
#pragma once

#include <cstdint>

namespace ge {

// Each value is the command's number, which goes in a list word's top byte.
enum Command : std::uint8_t {
  kNop = 0x00,
  kVaddr = 0x01,
  kIaddr = 0x02,
  kPrim = 0x04,
  kJump = 0x08,
  kEnd = 0x0C,
  kFinish = 0x0F,
  kBase = 0x10,
  kVtype = 0x12,
  kRegion1 = 0x15,
  kRegion2 = 0x16,
  kTextureEnable = 0x1E,
  kBlendEnable = 0x21,
  kDepthTestEnable = 0x23,
  kLogicOpEnable = 0x28,
  kPatchDivision = 0x36,
  kTextureScaleU = 0x48,
  kTextureScaleV = 0x49,
  kOffsetX = 0x4C,
  kOffsetY = 0x4D,
  kColorMaterial = 0x53,
  kSpecularPower = 0x5B,
  kFrameBufferPointer = 0x9C,
  kFrameBufferWidth = 0x9D,
  kPixelFormat = 0xD2,
  kScissor1 = 0xD4,
  kScissor2 = 0xD5,
  kAlpha = 0xDF,
  kSourceFix = 0xE0,
  kDestinationFix = 0xE1,
  kDither0 = 0xE2,
  kDither1 = 0xE3,
  kDither2 = 0xE4,
  kDither3 = 0xE5,
  kLogicOp = 0xE6,
};

// Puts the command in bits 24 to 31 and keeps only the argument's low 24 bits: Word(kFinish, 0) is
// 0x0F000000.
constexpr std::uint32_t Word(Command command, std::uint32_t argument) {
  return (std::uint32_t{command} << 24) | (argument & 0xFFFFFF);
}

// The vertex type the engine draws: 8888 colour, 16-bit positions, screen coordinates.
inline constexpr std::uint32_t kThroughVertexType = 0x80011C;
// The size in bytes of one vertex of kThroughVertexType.
inline constexpr std::uint32_t kThroughVertexSize = 12;
// The primitive's number, placed in bits 16 to 18 of a kPrim word.
inline constexpr std::uint32_t kSpritePrimitive = 6;

}  // namespace ge
