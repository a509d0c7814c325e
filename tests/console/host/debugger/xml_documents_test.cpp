// The XML gdb reads, parsed as gdb parses it: the registers' numbering, and names from the
// machine that would break the markup.
#include "debugger/xml_documents.h"

#include <gtest/gtest.h>

#include <set>

#include "console/host/debugger/fake_target.h"
#include "console/host/debugger/parsed_xml.h"
#include "debugger/gdb_commands.h"

namespace {

using debugger_test::FakeTarget;
using debugger_test::ParseXml;
using debugger_test::XmlElement;
using host::debugger::GdbCommands;
using host::debugger::LibraryInfo;
using host::debugger::StopEvent;
using host::debugger::ThreadInfo;

// Used as a thread name and inside a library path. The documents must stay well formed with it,
// and kHostileAsRead is what expat hands back for it.
const std::string kHostile = "a<b>&c\"d'e\x01\x1f\t\n\xff\xc3\xa9\xed\xa0\x80z";
// What gdb reads back: control bytes and what is not UTF-8 as U+FFFD, é kept.
const std::string kHostileAsRead =
    "a<b>&c\"d'"
    "e\xEF\xBF\xBD\xEF\xBF\xBD\t\n\xEF\xBF\xBD\xc3\xa9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz";

// A document as gdb gathers it, in parts of `chunk` bytes.
std::string Transfer(FakeTarget& target, const std::string& object, std::size_t chunk) {
  // One session, stopped with a default event so qXfer is served. Each request asks for
  // "offset,length" in hex from the current document size, so a chunk of 0x40 asks for "0,40",
  // then "40,40", and so on. An 'm' reply means more follows and an 'l' reply means the last part.
  // Any other reply fails the test and returns an empty document.
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  std::string document;
  char range[40];
  for (;;) {
    std::snprintf(range, sizeof range, "%zx,%zx", document.size(), chunk);
    const std::string reply = *commands.Handle(target, "qXfer:" + object + range).reply;
    EXPECT_FALSE(reply.empty());
    if (reply.empty() || (reply[0] != 'm' && reply[0] != 'l')) return {};
    // The data after the marker byte never exceeds the requested length.
    EXPECT_LE(reply.size() - 1, chunk);
    document += reply.substr(1);
    if (reply[0] == 'l') return document;
  }
}

TEST(TargetDescription, IsAMipsWithoutAnOsAndNumbersRegistersAsTheGPacketOrdersThem) {
  FakeTarget target;
  // A small chunk forces many parts; joined, they must equal the whole document.
  const std::string xml = Transfer(target, "features:read:target.xml:", 0x40);
  EXPECT_EQ(xml, host::debugger::TargetDescriptionXml());
  const auto elements = ParseXml(xml);
  ASSERT_TRUE(elements) << xml;
  // 72 names and 72 distinct numbers spanning 0 to 71 mean the numbering has no gaps and no
  // repeats.
  std::map<std::string, std::pair<int, std::string>> registers;  // name: regnum, feature
  std::set<int> regnums;
  std::map<std::string, std::string> texts;
  for (const XmlElement& element : *elements) {
    // Later elements with the same name overwrite earlier ones; only architecture and osabi are
    // read from this map.
    texts[element.name] = element.text;
    if (element.name != "reg") continue;
    // Each reg must sit inside a feature, whose name attribute is checked below.
    ASSERT_GE(element.parent, 0);
    const XmlElement& feature = (*elements)[static_cast<std::size_t>(element.parent)];
    EXPECT_EQ(element.attributes.at("bitsize"), "32");
    const int regnum = std::stoi(element.attributes.at("regnum"));
    regnums.insert(regnum);
    registers[element.attributes.at("name")] = {regnum, feature.attributes.at("name")};
  }
  EXPECT_EQ(texts["architecture"], "mips");
  EXPECT_EQ(texts["osabi"], "none");
  EXPECT_EQ(registers.size(), 72u);
  EXPECT_EQ(regnums.size(), 72u);
  EXPECT_EQ(*regnums.begin(), 0);
  EXPECT_EQ(*regnums.rbegin(), 71);
  const std::string cpu = "org.gnu.gdb.mips.cpu", cp0 = "org.gnu.gdb.mips.cp0",
                    fpu = "org.gnu.gdb.mips.fpu";
  const struct {
    std::string name;
    int regnum;
    std::string feature;
  } expected[] = {
      {"r0", 0, cpu},   {"r29", 29, cpu}, {"r31", 31, cpu},      {"status", 32, cp0},
      {"lo", 33, cpu},  {"hi", 34, cpu},  {"badvaddr", 35, cp0}, {"cause", 36, cp0},
      {"pc", 37, cpu},  {"f0", 38, fpu},  {"f31", 69, fpu},      {"fcsr", 70, fpu},
      {"fir", 71, fpu},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(registers[e.name], (std::pair{e.regnum, e.feature})) << e.name;
  }
}

TEST(LibraryList, NamesEachModulesDebugFileAndWhereItWasPlaced) {
  FakeTarget target;
  target.libraries = {{"/build/quorrant.elf", 0x08804000}, {"/tmp/" + kHostile + ".elf", 0x0}};
  const std::string xml = Transfer(target, "libraries:read::", 0x20);
  EXPECT_EQ(xml, host::debugger::LibraryListXml(target.libraries));
  const auto elements = ParseXml(xml);
  ASSERT_TRUE(elements) << xml;
  std::vector<std::pair<std::string, std::string>> found;  // name, segment address
  for (const XmlElement& element : *elements) {
    if (element.name == "segment") {
      const XmlElement& library = (*elements)[static_cast<std::size_t>(element.parent)];
      EXPECT_EQ(library.name, "library");
      found.emplace_back(library.attributes.at("name"), element.attributes.at("address"));
    }
  }
  // Addresses are written in hex without leading zeros, so 0x08804000 reads as "0x8804000".
  EXPECT_EQ(found,
            (std::vector<std::pair<std::string, std::string>>{
                {"/build/quorrant.elf", "0x8804000"}, {"/tmp/" + kHostileAsRead + ".elf", "0x0"}}));
  EXPECT_EQ((*elements)[0].name, "library-list");
}

TEST(ThreadList, GivesEachThreadsHexIdAndName) {
  FakeTarget target;
  // Thread ids come out as bare hex, so 0x1f reads as "1f".
  target.threads = {{1, "tolvaric.prx: main"}, {0x1f, kHostile}};
  const auto elements = ParseXml(Transfer(target, "threads:read::", 0x4000));
  ASSERT_TRUE(elements);
  std::vector<std::pair<std::string, std::string>> found;
  for (const XmlElement& element : *elements) {
    if (element.name == "thread") {
      found.emplace_back(element.attributes.at("id"), element.attributes.at("name"));
    }
  }
  EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{{"1", "tolvaric.prx: main"},
                                                                     {"1f", kHostileAsRead}}));
}

TEST(Transfer, RefusesUnknownDocumentsAndBadRanges) {
  FakeTarget target;
  GdbCommands commands;
  commands.Stopped(target, StopEvent{});
  // An unknown annex gives E01. An offset past the end gives "l" with no data. A zero or missing
  // length, a non-hex offset or length, or a length over 32 bits gives E02. A length of 0x10
  // returns 'm' and the first 16 characters of the document.
  const struct {
    std::string packet;
    std::string reply;
  } cases[] = {
      {"qXfer:features:read:other.xml:0,10", "E01"},
      {"qXfer:features:read:target.xml:100000,10", "l"},
      {"qXfer:features:read:target.xml:0,0", "E02"},
      {"qXfer:features:read:target.xml:0", "E02"},
      {"qXfer:features:read:target.xml:x,10", "E02"},
      {"qXfer:libraries:read::0,1ffffffff", "E02"},
      {"qXfer:threads:read::0,zz", "E02"},
      {"qXfer:features:read:target.xml:0,10", "m<?xml version=\"1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(*commands.Handle(target, c.packet).reply, c.reply) << c.packet;
}

}  // namespace
