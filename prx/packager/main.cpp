// prx-packager: the two host-side steps of the console build.
//   prx-packager imports PARTIAL.o OUT.S   import stubs and system export for a module's object
//   prx-packager pack LINKED.elf OUT.prx   the console module file from the final link
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "common/escaped_text.h"
#include "common/file_bytes.h"
#include "import_source.h"
#include "prx_packing.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: prx-packager imports PARTIAL.o OUT.S\n"
    "       prx-packager pack LINKED.elf OUT.prx\n";

bool WriteFile(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(file);
}

std::string_view Content(const prx::AssemblySource& source) { return source.text; }
std::string_view Content(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Runs one step on the input's bytes and writes what it gives, or reports why it cannot; warns
// of what `warning` finds, if given, either way. Messages carry the object's own names and
// sections, printed escaped.
template <typename Output>
int Run(const std::string& input, const std::string& output,
        std::variant<Output, std::string> (*step)(std::span<const std::uint8_t>),
        std::optional<std::string> (*warning)(std::span<const std::uint8_t>) = nullptr) {
  const auto read = host::ReadFileBytes(input);
  if (auto* message = std::get_if<std::string>(&read)) {
    std::cerr << "prx-packager: " << host::Escaped(input) << ": " << *message << "\n";
    return kExitFailed;
  }
  const auto* bytes = &std::get<std::vector<std::uint8_t>>(read);
  if (warning != nullptr) {
    if (const auto message = warning(*bytes)) {
      std::cerr << "prx-packager: " << host::Escaped(input)
                << ": warning: " << host::Escaped(*message) << "\n";
    }
  }
  auto result = step(*bytes);
  if (auto* error = std::get_if<std::string>(&result)) {
    std::cerr << "prx-packager: " << host::Escaped(input) << ": " << host::Escaped(*error) << "\n";
    return kExitFailed;
  }
  if (!WriteFile(output, Content(std::get<Output>(result)))) {
    std::cerr << "prx-packager: " << host::Escaped(output) << ": cannot write the file\n";
    std::remove(output.c_str());
    return kExitFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Asked for, the usage is the answer, on standard output.
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << kUsage;
    return std::cout.flush() ? 0 : kExitFailed;
  }
  if (argc != 4) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  const std::string_view command = argv[1];
  if (command == "imports") return Run(argv[2], argv[3], prx::WriteImportSource);
  if (command == "pack") return Run(argv[2], argv[3], prx::PackPrx, prx::PackWarning);
  std::cerr << kUsage;
  return kExitUsage;
}
