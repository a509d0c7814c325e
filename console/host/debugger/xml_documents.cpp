/*
 * Builds the XML strings gdb reads. The register description is assembled once and cached. The
 * library and thread lists are rebuilt from the given vectors on every call. Library paths and
 * thread names come from the machine, so they pass through XmlEscape before they go into
 * attributes.
 */
#include "debugger/xml_documents.h"

#include <cstdio>

#include "debugger/xml_text.h"

namespace host::debugger {
namespace {

// Every register is declared 32 bits wide. `extra` is spliced in as it stands, so it must begin
// with a space and hold whole attributes.
std::string Register(const std::string& name, int regnum, const char* extra = "") {
  return "    <reg name=\"" + name + "\" bitsize=\"32\" regnum=\"" + std::to_string(regnum) + "\"" +
         extra + "/>\n";
}

std::string BuildTargetDescription() {
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n"
      "  <architecture>mips</architecture>\n"
      "  <osabi>none</osabi>\n"
      "  <feature name=\"org.gnu.gdb.mips.cpu\">\n";
  // r0 to r31 take regnums equal to their index. Every later register takes its number from a
  // constant, and the regnum attribute, not its place in the text, numbers it.
  for (int i = 0; i < 32; ++i) xml += Register("r" + std::to_string(i), i);
  xml += Register("lo", kLoRegister);
  xml += Register("hi", kHiRegister);
  xml += Register("pc", kPcRegister, " type=\"code_ptr\"");
  xml +=
      "  </feature>\n"
      "  <feature name=\"org.gnu.gdb.mips.cp0\">\n";
  xml += Register("status", kStatusRegister);
  xml += Register("badvaddr", kBadVaddrRegister);
  xml += Register("cause", kCauseRegister);
  xml +=
      "  </feature>\n"
      "  <feature name=\"org.gnu.gdb.mips.fpu\">\n";
  for (int i = 0; i < 32; ++i) {
    xml += Register("f" + std::to_string(i), kFirstFloatRegister + i, " type=\"ieee_single\"");
  }
  xml += Register("fcsr", kFcsrRegister, " group=\"float\"");
  xml += Register("fir", kFirRegister, " group=\"float\"");
  xml +=
      "  </feature>\n"
      "</target>\n";
  return xml;
}

}  // namespace

const std::string& TargetDescriptionXml() {
  // A function-local static is built on the first call, with initialisation that C++ makes
  // thread-safe; later calls return the same string.
  static const std::string xml = BuildTargetDescription();
  return xml;
}

std::string LibraryListXml(const std::vector<LibraryInfo>& libraries) {
  std::string xml = "<?xml version=\"1.0\"?>\n<library-list>\n";
  for (const LibraryInfo& library : libraries) {
    char address[16];
    // Load addresses print as 0x plus lowercase hex, e.g. 0x8804000; 16 bytes hold any 32-bit
    // value with its prefix.
    std::snprintf(address, sizeof address, "0x%x", static_cast<unsigned>(library.loadAddress));
    xml += "  <library name=\"" + XmlEscape(library.debugFile) + "\"><segment address=\"" +
           address + "\"/></library>\n";
  }
  return xml + "</library-list>\n";
}

std::string ThreadListXml(const std::vector<ThreadInfo>& threads) {
  std::string xml = "<?xml version=\"1.0\"?>\n<threads>\n";
  for (const ThreadInfo& thread : threads) {
    char id[16];
    // Bare lowercase hex, as in the thread field of stop replies: thread 26 is written "1a".
    std::snprintf(id, sizeof id, "%x", static_cast<unsigned>(thread.id));
    xml += "  <thread id=\"" + std::string(id) + "\" name=\"" + XmlEscape(thread.name) + "\"/>\n";
  }
  return xml + "</threads>\n";
}

}  // namespace host::debugger
