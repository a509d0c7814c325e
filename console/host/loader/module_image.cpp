/*
 * Reads what the loader needs from a host module, which must be a 64-bit x86-64 ELF shared object,
 * into a ModuleImage. Bytes holds a copy of the file and answers bounds-checked reads of raw ELF
 * structs and strings, so every offset taken from the file is checked before use. ReadModuleImage
 * checks the header and collects the loadable segments. It then reads the section headers, finds
 * the module-information section by name and reads the exported dynamic symbols. Last, it checks
 * that each recorded address lies inside a loaded segment.
 */
#include "loader/module_image.h"

#include <elf.h>

#include <cstring>
#include <optional>

#include "console/module.h"

namespace host {

namespace {

class Bytes {
 public:
  explicit Bytes(std::vector<char> data) : data_(std::move(data)) {}

  template <typename T>
  std::optional<T> Read(std::uint64_t offset) const {
    // The subtraction keeps offset + sizeof(T) from wrapping. With 100 bytes, a 4-byte T reads at
    // offset 96 but not at offset 97.
    if (offset > data_.size() || data_.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, data_.data() + offset, sizeof(T));
    return value;
  }

  // A terminated string at `offset` inside [start, start + size).
  std::optional<std::string> String(std::uint64_t start, std::uint64_t size,
                                    std::uint64_t offset) const {
    // The offset must fall inside the range, and the NUL is searched for only in the size - offset
    // bytes left, so a string that reaches the end of the range unterminated is refused.
    if (start > data_.size() || size > data_.size() - start || offset >= size) return std::nullopt;
    const char* begin = data_.data() + start + offset;
    const void* end = std::memchr(begin, '\0', size - offset);
    if (end == nullptr) return std::nullopt;
    return std::string(begin, static_cast<const char*>(end));
  }

 private:
  std::vector<char> data_;
};

using Result = std::variant<ModuleImage, std::string>;

std::optional<std::string> ReadSymbols(const Bytes& bytes, const Elf64_Shdr& symbols,
                                       const Elf64_Shdr& names, ModuleImage& image) {
  if (symbols.sh_entsize != sizeof(Elf64_Sym)) return "malformed dynamic symbol table";
  // The loop steps by whole entries, and a trailing part shorter than one entry is ignored.
  for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
    auto symbol = bytes.Read<Elf64_Sym>(symbols.sh_offset + at);
    if (!symbol) return "dynamic symbol table runs past the end of the file";
    const unsigned binding = ELF64_ST_BIND(symbol->st_info);
    const unsigned visibility = ELF64_ST_VISIBILITY(symbol->st_other);
    // Only defined global or weak symbols that are neither hidden nor internal are kept. Skipped
    // symbols never have their names read, so a bad name there cannot fail the read.
    if (symbol->st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK) ||
        visibility == STV_HIDDEN || visibility == STV_INTERNAL) {
      continue;
    }
    auto name = bytes.String(names.sh_offset, names.sh_size, symbol->st_name);
    if (!name) return "dynamic symbol with a bad name";
    // When several symbols are named module_start, the last one read wins.
    if (*name == "module_start") image.moduleStart = symbol->st_value;
    image.exportedSymbols.push_back(*name);
  }
  return std::nullopt;
}

}  // namespace

Result ReadModuleImage(std::span<const std::uint8_t> fileBytes) {
  const Bytes bytes(std::vector<char>(fileBytes.begin(), fileBytes.end()));

  auto header = bytes.Read<Elf64_Ehdr>(0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
  if (header->e_ident[EI_CLASS] != ELFCLASS64 || header->e_machine != EM_X86_64) {
    return "not a module for this host (64-bit x86 expected)";
  }
  if (header->e_type != ET_DYN) return "not a shared object";

  ModuleImage image;
  image.entry = header->e_entry;
  for (unsigned i = 0; i < header->e_phnum; ++i) {
    // The stride is the header's own e_phentsize, and the offset is computed in 64 bits so a large
    // index cannot wrap.
    auto program = bytes.Read<Elf64_Phdr>(header->e_phoff + std::uint64_t{i} * header->e_phentsize);
    if (!program) return "program headers run past the end of the file";
    if (program->p_type == PT_LOAD) image.segments.push_back({program->p_vaddr, program->p_memsz});
  }

  std::vector<Elf64_Shdr> sections;
  for (unsigned i = 0; i < header->e_shnum; ++i) {
    auto section = bytes.Read<Elf64_Shdr>(header->e_shoff + std::uint64_t{i} * header->e_shentsize);
    if (!section) return "section headers run past the end of the file";
    sections.push_back(*section);
  }
  // The section-name table must exist. A section whose name cannot be read below is simply left
  // unmatched.
  if (header->e_shstrndx >= sections.size()) return "no section names";
  const Elf64_Shdr& sectionNames = sections[header->e_shstrndx];

  for (const Elf64_Shdr& section : sections) {
    auto name = bytes.String(sectionNames.sh_offset, sectionNames.sh_size, section.sh_name);
    if (name && *name == CONSOLE_MODULE_INFO_SECTION) {
      image.moduleInfoAddress = section.sh_addr;
      image.moduleInfoSize = section.sh_size;
      image.moduleInfoFileOffset = section.sh_offset;
    }
    if (section.sh_type == SHT_DYNSYM) {
      // sh_link gives the index of the symbol table's string table, and an index past the sections
      // is refused.
      if (section.sh_link >= sections.size()) return "dynamic symbols without names";
      if (auto error = ReadSymbols(bytes, section, sections[section.sh_link], image)) return *error;
    }
  }
  // Checks that [address, address + size) lies in one segment without adding address and size. For
  // example, a segment at 0x1000 of 0x200 bytes holds address 0x11F0 with size 0x10, since 0x1F0 ≤
  // 0x200 − 0x10, but not with size 0x20.
  auto loaded = [&image](std::uint64_t address, std::uint64_t size) {
    for (const auto& segment : image.segments) {
      if (address >= segment.address && size <= segment.size &&
          address - segment.address <= segment.size - size) {
        return true;
      }
    }
    return false;
  };
  // An address of 0 means absent, so only nonzero addresses are checked. The record is checked
  // with sizeof(ModuleInfo) rather than the section's size, and the two code addresses with size
  // 1, meaning only their first byte must be loaded.
  if (image.moduleInfoAddress != 0 && !loaded(image.moduleInfoAddress, sizeof(ModuleInfo))) {
    return "module information record outside the loaded image";
  }
  if (image.moduleStart != 0 && !loaded(image.moduleStart, 1))
    return "module_start outside the image";
  if (image.entry != 0 && !loaded(image.entry, 1)) return "entry point outside the image";
  return image;
}

}  // namespace host
