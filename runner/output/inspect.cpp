/*
 * InspectModule reads a whole file and lets DetectModuleKind choose between the console (PRX)
 * reader and the native reader. It prints one line per fact on out, and any refusal ends as a
 * single escaped message on err with status kNotAModule. Both readers print the shared record
 * through PrintRecord first, then segments and exports. Console modules also list imports named
 * from the service table, relocation counts by type and the state of the symbol table. Nothing is
 * loaded or run.
 */
#include "output/inspect.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "command/quoted_text.h"
#include "common/byte_reader.h"
#include "common/file_bytes.h"
#include "common/hex_text.h"
#include "common/nid.h"
#include "console/module.h"
#include "loader/module_image.h"
#include "loader/module_kind.h"
#include "loader/prx_file.h"
#include "services/service_table.h"

namespace {

// These are also the process statuses the header promises: 0 when inspected, 1 otherwise.
constexpr int kInspected = 0;
constexpr int kNotAModule = 1;

// The system export's entries the console itself defines, named from their NIDs.
constexpr std::array<const char*, 2> kSystemExportNames = {"module_start", "module_info"};

// Bits as in ELF segment flags, read 4, write 2, execute 1: flags 5 give "r-x". Other bits are
// ignored.
std::string Flags(std::uint32_t flags) {
  std::string text = "---";
  if (flags & 4) text[0] = 'r';
  if (flags & 2) text[1] = 'w';
  if (flags & 1) text[2] = 'x';
  return text;
}

// Computes NidOf for each known name and compares it with the NID, so only the names in
// kSystemExportNames are recognised; any other NID prints as "unknown".
std::string SystemExportName(std::uint32_t nid) {
  for (const char* name : kSystemExportNames) {
    if (host::NidOf(name) == nid) return name;
  }
  return "unknown";
}

void PrintRecord(std::ostream& out, const std::string& name, const char* kind,
                 std::uint16_t attributes, unsigned major, unsigned minor, std::uint64_t entry) {
  char attributeText[8];
  // "0x" and four hex digits take six characters plus the terminator, which fits the 8-byte buffer
  // for any 16-bit value.
  std::snprintf(attributeText, sizeof attributeText, "0x%04X", static_cast<unsigned>(attributes));
  out << "name: " << Escaped(name) << "\n"
      << "kind: " << kind << "\n"
      << "attributes: " << attributeText << "\n"
      << "version: " << major << "." << minor << "\n"
      << "entry: " << host::Hex(entry) << "\n";
}

void PrintExports(std::ostream& out, const host::PrxExport& exported) {
  // An export with no library name is the system export; only its entries get names, and a named
  // library's entries print as "unknown".
  const std::string library = Escaped(exported.library.value_or("system"));
  auto print = [&](const char* kind, const host::PrxExportedSymbol& symbol) {
    out << "export: " << library << " " << kind << " " << host::HexWord(symbol.nid) << " "
        << (exported.library ? "unknown" : SystemExportName(symbol.nid)) << " at "
        << host::Hex(symbol.address) << "\n";
  };
  for (const auto& symbol : exported.functions) print("function", symbol);
  for (const auto& symbol : exported.variables) print("variable", symbol);
}

void PrintConsoleModule(std::ostream& out, const host::PrxFile& prx) {
  const host::PrxModuleInfo& info = prx.info;
  PrintRecord(out, info.name, "console module", info.attributes, info.versionMajor,
              info.versionMinor, prx.entry);
  for (std::size_t i = 0; i < prx.segments.size(); ++i) {
    const host::PrxSegment& segment = prx.segments[i];
    out << "segment " << i << ": address " << host::Hex(segment.address) << ", file size "
        << host::Hex(segment.fileSize) << ", memory size " << host::Hex(segment.memorySize)
        << ", flags " << Flags(segment.flags) << "\n";
  }
  for (const host::PrxImport& imported : prx.imports) {
    for (const host::PrxImportedFunction& function : imported.functions) {
      // The name comes from the service table when it knows both the library and the NID;
      // otherwise the import prints as "unknown".
      const host::ServiceRow* service = host::FindService(imported.library, function.nid);
      out << "import: " << Escaped(imported.library) << " " << host::HexWord(function.nid) << " "
          << (service ? service->name : "unknown") << "\n";
    }
  }
  for (const host::PrxExport& exported : prx.exports) PrintExports(out, exported);
  out << "relocations:";
  if (prx.relocationCounts.empty()) out << " none";
  // The first count follows a space and later ones a comma, giving "relocations: <name> 12, <name>
  // 3", or "relocations: none" when there are none.
  const char* separator = " ";
  for (const auto& [type, count] : prx.relocationCounts) {
    out << separator << host::RelocationTypeName(type) << " " << count;
    separator = ", ";
  }
  out << "\n";
  out << "symbol table: ";
  // Three states: no table; a table set aside with the reason stored in symbolsIgnored; or a count
  // of the functions read from it.
  if (!prx.hasSymbolTable) {
    out << "none\n";
  } else if (!prx.symbolsIgnored.empty()) {
    out << "ignored: " << Escaped(prx.symbolsIgnored) << "\n";
  } else {
    out << prx.functions.size() << " functions\n";
  }
}

int InspectConsoleModule(std::span<const std::uint8_t> bytes, std::ostream& out,
                         std::string& error) {
  auto read = host::ReadPrx(bytes);
  if (auto* message = std::get_if<std::string>(&read)) {
    error = *message;
    // A reader's refusal becomes the error text and the not-a-module status.
    return kNotAModule;
  }
  PrintConsoleModule(out, std::get<host::PrxFile>(read));
  return kInspected;
}

int InspectNativeModule(std::span<const std::uint8_t> bytes, std::ostream& out,
                        std::string& error) {
  auto read = host::ReadModuleImage(bytes);
  if (auto* message = std::get_if<std::string>(&read)) {
    error = *message;
    return kNotAModule;
  }
  const host::ModuleImage& image = std::get<host::ModuleImage>(read);
  // Slice gives nothing when the record would run past the end of the file. Together with the size
  // check, this keeps the memcpy inside the file's bytes.
  const auto record = host::ByteReader(bytes).Slice(image.moduleInfoFileOffset, sizeof(ModuleInfo));
  if (image.moduleInfoAddress == 0 || image.moduleInfoSize < sizeof(ModuleInfo) || !record) {
    error = "no module information record (" CONSOLE_MODULE_INFO_SECTION " section)";
    return kNotAModule;
  }
  ModuleInfo info;
  // Copying the record out, rather than reading it in place, makes the alignment of the file bytes
  // irrelevant.
  std::memcpy(&info, record->data(), sizeof info);
  // strnlen stops at the end of the name field when the name fills it with no terminator.
  PrintRecord(out, std::string(info.name, strnlen(info.name, sizeof info.name)), "native module",
              info.attributes, info.versionMajor, info.versionMinor, image.entry);
  for (std::size_t i = 0; i < image.segments.size(); ++i) {
    out << "segment " << i << ": address " << host::Hex(image.segments[i].address)
        << ", memory size " << host::Hex(image.segments[i].size) << "\n";
  }
  for (const std::string& symbol : image.exportedSymbols) {
    out << "export: " << Escaped(symbol) << "\n";
  }
  return kInspected;
}

}  // namespace

int InspectModule(const std::string& path, std::ostream& out, std::ostream& err) {
  const auto read = host::ReadFileBytes(path);
  if (auto* message = std::get_if<std::string>(&read)) {
    err << "plugin-host: " << Escaped(path + ": " + *message, kLongestMessage) << "\n";
    return kNotAModule;
  }
  const auto* bytes = &std::get<std::vector<std::uint8_t>>(read);
  std::string error;
  int status = kNotAModule;
  // For kUnknown only the error text is set; status stays kNotAModule.
  switch (host::DetectModuleKind(*bytes)) {
    case host::ModuleKind::kConsole:
      status = InspectConsoleModule(*bytes, out, error);
      break;
    case host::ModuleKind::kNative:
      status = InspectNativeModule(*bytes, out, error);
      break;
    case host::ModuleKind::kUnknown:
      error = "neither a console module (PRX) nor a native module (64-bit ELF)";
      break;
  }
  if (status != kInspected) {
    err << "plugin-host: " << Escaped(path + ": " + error, kLongestMessage) << "\n";
  }
  return status;
}
