/*
 * Computes a NID from a name with a self-contained SHA-1. The name is padded to whole 64-byte
 * blocks, and each block is folded into the five-word state by CompressBlock. Only the first word
 * of the digest is kept, with its bytes reversed.
 */
#include "common/nid.h"

#include <array>
#include <bit>
#include <vector>

namespace host {

namespace {

using Sha1State = std::array<std::uint32_t, 5>;

void CompressBlock(Sha1State& state, const std::uint8_t* block) {
  // The first 16 words are read big-endian from the block. The other 64 are expanded from them
  // with a 1-bit rotation.
  std::array<std::uint32_t, 80> words{};
  for (int i = 0; i < 16; ++i) {
    words[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
  }
  for (int i = 16; i < 80; ++i) {
    words[i] = std::rotl(words[i - 3] ^ words[i - 8] ^ words[i - 14] ^ words[i - 16], 1);
  }
  auto [a, b, c, d, e] = state;
  for (int i = 0; i < 80; ++i) {
    std::uint32_t mix;
    std::uint32_t constant;
    // Four rounds of 20 steps, using the choose, parity, majority and parity functions with
    // SHA-1's round constants.
    if (i < 20) {
      mix = (b & c) | (~b & d);
      constant = 0x5A827999;
    } else if (i < 40) {
      mix = b ^ c ^ d;
      constant = 0x6ED9EBA1;
    } else if (i < 60) {
      mix = (b & c) | (b & d) | (c & d);
      constant = 0x8F1BBCDC;
    } else {
      mix = b ^ c ^ d;
      constant = 0xCA62C1D6;
    }
    const std::uint32_t next = std::rotl(a, 5) + mix + e + constant + words[i];
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// The SHA-1 state after the whole padded message: the digest, word by big-endian word.
Sha1State Sha1(std::string_view message) {
  std::vector<std::uint8_t> padded(message.begin(), message.end());
  // Appends a single 1 bit, then zeros up to 56 mod 64, then the message length in bits as a
  // big-endian 64-bit value. An empty name still gives one full block.
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  for (int shift = 56; shift >= 0; shift -= 8)
    padded.push_back(static_cast<std::uint8_t>(bits >> shift));

  // SHA-1's standard initial state.
  Sha1State state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  for (std::size_t at = 0; at < padded.size(); at += 64) CompressBlock(state, padded.data() + at);
  return state;
}

}  // namespace

std::uint32_t NidOf(std::string_view name) {
  // The digest's first four bytes are the first state word, high byte first; read them the other
  // way round.
  const std::uint32_t word = Sha1(name)[0];
  // Swaps the word's bytes, so that 0x12345678 becomes 0x78563412.
  return (word >> 24) | (word >> 8 & 0xFF00) | (word << 8 & 0xFF0000) | (word << 24);
}

}  // namespace host
