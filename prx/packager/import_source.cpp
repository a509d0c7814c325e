/*
 * Turns a partially linked MIPS object into assembler source: every undefined global symbol must
 * be a console service, and the services are grouped by library into NID tables, stub table
 * entries and stub functions. A module that defines a global module_start also gets a system
 * export. Any undefined name that is neither a service nor a linker-script symbol refuses the
 * object, and all such names are reported at once. Maps and sets keep libraries and functions
 * sorted, so label numbers and output order depend only on the object's names.
 */
#include "import_source.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "common/hex_text.h"
#include "common/nid.h"
#include "demangled.h"
#include "elf32_symbols.h"
#include "loader/elf32_file.h"
#include "loader/prx_file.h"
#include "services/service_table.h"

namespace prx {

namespace {

constexpr std::uint16_t kRelocatableObject = 1;
constexpr std::uint16_t kUserImportAttributes = 0x4001;

// prx/module.ld defines these for the module information record, so the object leaves them
// undefined.
constexpr std::array<std::string_view, 5> kLinkerScriptSymbols = {
    "_gp", "__lib_ent_top", "__lib_ent_bottom", "__lib_stub_top", "__lib_stub_bottom"};

// Functions by library, both sorted by name so the same object always gives the same source.
using Imports = std::map<std::string, std::set<std::string>>;

// True only for a global, defined symbol of that name; an undefined reference does not count.
bool DefinesGlobal(const std::vector<Elf32Symbol>& symbols, std::string_view name) {
  return std::any_of(symbols.begin(), symbols.end(), [name](const Elf32Symbol& symbol) {
    return symbol.name == name && symbol.Global() && symbol.Defined();
  });
}

// Each library's name, NID array, import table and stubs; labels are numbered by library.
void WriteLibrary(std::ostream& out, std::size_t index, const std::string& library,
                  const std::set<std::string>& functions) {
  const std::string number = std::to_string(index);
  out << "\n/* " << library << " */\n"
      << "\t.section .rodata.sceResident,\"a\",@progbits\n\t.balign 4\n"
      << ".Llibrary_name" << number << ":\n\t.asciz \"" << library << "\"\n"
      << "\t.section .rodata.sceNid,\"a\",@progbits\n\t.balign 4\n"
      << ".Llibrary_nids" << number << ":\n";
  // NIDs and stubs both follow the set's order, so the i-th NID lines up with the i-th stub.
  for (const std::string& function : functions) {
    out << "\t.word " << host::HexWord(host::NidOf(function)) << " /* " << function << " */\n";
  }
  // Each library adds one entry to .lib.stub pointing at its name, NIDs and stubs, with the number
  // of functions it imports in the .hword.
  out << "\t.section .lib.stub,\"a\",@progbits\n\t.balign 4\n"
      << "\t.word .Llibrary_name" << number << "\n"
      << "\t.hword 0, " << host::Hex(kUserImportAttributes) << "\n"
      << "\t.byte 5, 0\n"
      << "\t.hword " << functions.size() << "\n"
      << "\t.word .Llibrary_nids" << number << ", .Llibrary_stubs" << number << "\n"
      << "\t.section .sceStub.text,\"ax\",@progbits\n\t.balign 4\n"
      << ".Llibrary_stubs" << number << ":\n";
  for (const std::string& function : functions) {
    // Each stub is two instructions, 8 bytes as .size says, and is named after the function so the
    // object's calls link to it.
    out << "\t.globl " << function << "\n\t.type " << function << ", @function\n"
        << function << ":\n\tjr $ra\n\tnop\n\t.size " << function << ", 8\n";
  }
}

// The module's own export: module_start as its one function, the module information record as its
// one variable. The record is reached through the linker script's symbol for its section, so a
// module may define it static.
void WriteSystemExport(std::ostream& out) {
  // The two NIDs come first, module_start then module_info, then the two addresses in the same
  // order.
  out << "\n/* system export */\n"
      << "\t.section .rodata.sceResident,\"a\",@progbits\n\t.balign 4\n"
      << ".Lsystem_export:\n"
      << "\t.word " << host::HexWord(host::NidOf("module_start")) << ", "
      << host::HexWord(host::NidOf("module_info")) << "\n"
      << "\t.word module_start, __module_info\n"
      << "\t.section .lib.ent,\"a\",@progbits\n\t.balign 4\n"
      << "\t.word 0\n"
      << "\t.byte 0, 0\n"
      << "\t.hword " << host::Hex(host::kSystemExportAttributes) << "\n"
      << "\t.byte 4, 1\n"
      << "\t.hword 1\n"
      << "\t.word .Lsystem_export\n";
}

}  // namespace

std::variant<AssemblySource, std::string> WriteImportSource(std::span<const std::uint8_t> object) {
  auto read = host::ReadElf32(object);
  if (auto* error = std::get_if<std::string>(&read)) return *error;
  const host::Elf32File& elf = std::get<host::Elf32File>(read);
  // ELF type 1 is a relocatable object, so a final executable is refused here.
  if (elf.header.type != kRelocatableObject || elf.header.machine != host::kElfMachineMips) {
    return "not a MIPS relocatable object (ELF type " + std::to_string(elf.header.type) +
           ", machine " + std::to_string(elf.header.machine) + "): give the ld -r output";
  }
  auto readSymbols = ReadSymbols(object, elf);
  if (auto* error = std::get_if<std::string>(&readSymbols)) return *error;
  const auto& symbols = std::get<std::vector<Elf32Symbol>>(readSymbols);

  Imports imports;
  std::set<std::string> unknown;
  for (const Elf32Symbol& symbol : symbols) {
    // Only undefined globals are imports; defined symbols and locals belong to the module itself.
    if (!symbol.Global() || symbol.Defined() || symbol.name.empty()) continue;
    if (std::find(kLinkerScriptSymbols.begin(), kLinkerScriptSymbols.end(), symbol.name) !=
        kLinkerScriptSymbols.end()) {
      continue;
    }
    // A service found by name goes under its library; a repeated name collapses in the set.
    if (const host::ServiceRow* service = host::FindServiceNamed(symbol.name)) {
      imports[std::string(service->library)].insert(symbol.name);
    } else {
      unknown.insert(symbol.name);
    }
  }
  if (!unknown.empty()) {
    std::string names;
    // One object's names share what a module's may cost the loader.
    std::uint64_t budget = host::kMostDemangleWorkPerModule;
    for (const std::string& name : unknown) {
      names += (names.empty() ? "" : ", ") + Demangled(name, budget);
    }
    return "undefined symbols that are no console service: " + names +
           ". The services that exist are those the console/ headers declare (include/console/ "
           "of the kit); the C library functions there are in console/c_library.h. Define "
           "anything else in the module itself";
  }
  const bool exportsStart = DefinesGlobal(symbols, "module_start");

  std::ostringstream out;
  // .set noreorder keeps the assembler from reordering or filling delay slots, so each stub's nop
  // stays after its jr.
  out << "/* Import stubs and system export of the module, written by prx-packager. */\n"
      << "\t.set noreorder\n";
  std::size_t index = 0;
  // index counts libraries in name order, giving each its own .Llibrary_*N labels.
  for (const auto& [library, functions] : imports) WriteLibrary(out, index++, library, functions);
  // Without a defined global module_start there is no system export.
  if (exportsStart) WriteSystemExport(out);
  return AssemblySource{out.str()};
}

}  // namespace prx
