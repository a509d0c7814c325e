// The protocol's framing read from bytes as they arrive, and replies framed for gdb.
#include "debugger/packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using host::debugger::EncodePacket;
using host::debugger::kMaxPayload;
using host::debugger::PacketEvent;
using host::debugger::PacketParser;
using Kind = PacketEvent::Kind;

// Feeds bytes one at a time, as a socket delivers them, and keeps only the bytes that complete an
// event. The parser passed in keeps its state, so successive calls continue one stream.
std::vector<PacketEvent> FeedAll(PacketParser& parser, std::string_view bytes) {
  std::vector<PacketEvent> events;
  for (const char c : bytes) {
    if (auto event = parser.Feed(static_cast<std::uint8_t>(c))) events.push_back(*event);
  }
  return events;
}

// A fresh parser for each call, so no state leaks between cases.
std::vector<PacketEvent> FeedAll(std::string_view bytes) {
  PacketParser parser;
  return FeedAll(parser, bytes);
}

TEST(PacketParser, ReadsPacketsAcksAndInterruptsInOrder) {
  // Five events: '+', a packet, '-', 0x03, and "?". The "junk\r\n" outside any packet yields
  // nothing.
  const auto events = FeedAll("+$qSupported#37-\x03junk\r\n$?#3f");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Kind::kAck);
  EXPECT_EQ(events[1].kind, Kind::kPacket);
  EXPECT_EQ(events[1].payload, "qSupported");
  EXPECT_EQ(events[2].kind, Kind::kNack);
  EXPECT_EQ(events[3].kind, Kind::kInterrupt);
  EXPECT_EQ(events[4].kind, Kind::kPacket);
  EXPECT_EQ(events[4].payload, "?");
}

TEST(PacketParser, JoinsAPacketSplitAcrossReads) {
  PacketParser parser;
  EXPECT_TRUE(FeedAll(parser, "$m880").empty());
  EXPECT_TRUE(FeedAll(parser, "0000,4#").empty());
  // No event until the second checksum digit arrives.
  EXPECT_TRUE(FeedAll(parser, "2").empty());
  const auto events = FeedAll(parser, "d");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "m8800000,4");
}

TEST(PacketParser, TakesTheChecksumInEitherCaseAndAnswersAWrongOneAlone) {
  const struct {
    std::string bytes;
    Kind kind;
  } cases[] = {
      {"$g#67", Kind::kPacket},
      {"$g#68", Kind::kBadChecksum},
      {"$g#6x", Kind::kBadChecksum},
      {"$g#zz", Kind::kBadChecksum},
  };
  for (const auto& c : cases) {
    const auto events = FeedAll(c.bytes);
    ASSERT_EQ(events.size(), 1u) << c.bytes;
    EXPECT_EQ(events[0].kind, c.kind) << c.bytes;
  }
  // 'O' (0x4F) plus 'K' (0x4B) is 0x9A: upper-case hex digits are accepted.
  const auto upper = FeedAll("$OK#9A");
  ASSERT_EQ(upper.size(), 1u);
  EXPECT_EQ(upper[0].kind, Kind::kPacket);
  // The packet after a bad one is read as usual.
  const auto after = FeedAll("$g#00$g#67");
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].kind, Kind::kPacket);
}

TEST(PacketParser, UnescapesBinaryDataAndChecksTheSumAsSent) {
  // "X0,2:" then '#' and '}' escaped: the sum counts the escapes as sent.
  const std::string body = "X0,2:}\x03}]";
  // The sum runs over the escaped bytes as they were sent. Unescaping XORs the byte after '}' with
  // 0x20: "}\x03" becomes '#' and "}]" becomes '}'.
  unsigned sum = 0;
  for (const char c : body) sum += static_cast<std::uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  const auto events = FeedAll("$" + body + tail);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "X0,2:#}");
}

TEST(PacketParser, InsideAPacketTheInterruptByteIsData) {
  // 0x58+0x30+0x2C+0x31+0x3A+0x03 = 0x122, whose low byte gives the checksum "22".
  const auto events = FeedAll("$X0,1:\x03#" + std::string("22"));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::kPacket);
  EXPECT_EQ(events[0].payload, std::string("X0,1:\x03"));
}

TEST(PacketParser, DropsAnOversizedPacketAndResynchronisesAtTheNextOne) {
  PacketParser parser;
  const std::string longBody(kMaxPayload + 100, 'a');
  // The '+', '-' and 0x03 inside the cut packet are skipped up to '#', and the two digits after it
  // are consumed. Only the trailing '-' becomes an event. The error names 16384.
  auto events = FeedAll(parser, "$" + longBody + "+-\x03#00-");
  ASSERT_EQ(events.size(), 2u);  // the cut packet's rest is skipped to its end
  EXPECT_EQ(events[0].kind, Kind::kRejected);
  EXPECT_NE(events[0].error.find("16384"), std::string::npos);
  EXPECT_EQ(events[1].kind, Kind::kNack);
  // One that never ends gives way to the next packet.
  events = FeedAll(parser, "$" + longBody + "$g#67");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::kRejected);
  EXPECT_EQ(events[1].payload, "g");
  // The longest allowed still passes.
  const std::string longest(kMaxPayload, 'a');
  unsigned sum = 0;
  for (const char c : longest) sum += static_cast<std::uint8_t>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
  // A payload of exactly kMaxPayload bytes is read whole.
  events = FeedAll(parser, "$" + longest + tail);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::kPacket);
}

TEST(PacketParser, RejectsAPacketEndingInsideAnEscape) {
  // The '#' right after '}' ends the packet instead of being escaped. The checksum d5 is correct
  // (0x58 + 0x7D), yet the packet is still rejected.
  const auto events = FeedAll("$X}#" + std::string("d5") + "$g#67");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, Kind::kRejected);
  EXPECT_EQ(events[1].payload, "g");
}

TEST(PacketParser, ABareDollarStartsAgain) {
  // A '$' in the middle of a packet drops what came before it, with no event.
  const auto events = FeedAll("$qSupp$g#67");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, "g");
}

TEST(EncodePacket, SumsAndEscapesTheMarkersGdbReadsSpecially) {
  // An empty payload sums to 00; output digits are lower case, "9a" for "OK".
  EXPECT_EQ(EncodePacket(""), "$#00");
  EXPECT_EQ(EncodePacket("OK"), "$OK#9a");
  // Each marker is sent as '}' followed by the byte XOR 0x20: '$' as 0x04, '#' as 0x03, '}' as
  // ']', and '*' as 0x0A.
  EXPECT_EQ(EncodePacket("a$b#c}d*e"),
            "$a}\x04"
            "b}\x03"
            "c}]d}\x0a"
            "e#"
            "51");
  // Whatever it frames reads back the same.
  std::string every;
  // All 256 byte values survive encoding and parsing unchanged.
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  const auto events = FeedAll(EncodePacket(every));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, every);
}

}  // namespace
