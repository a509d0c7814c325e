/*
 * Picks the APNG or GIF writer by the path's extension, compared without case. It opens the file
 * first and hands it to that writer.
 */
#include "output/animation_file.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "output/apng_writer.h"
#include "output/gif_writer.h"
#include "output/output_file.h"

namespace {

std::string LowerCaseExtension(const std::string& path) {
  // The extension includes the dot and is only the last one: a.tar.GIF gives .gif.
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

std::string AnimationKindProblem(const std::string& path) {
  const std::string extension = LowerCaseExtension(path);
  if (extension == ".apng" || extension == ".png" || extension == ".gif") return {};
  return path + ": cannot tell which kind of animation to write: name it .apng, .png or .gif";
}

std::variant<std::unique_ptr<AnimationWriter>, std::string> OpenAnimation(const std::string& path) {
  // The extension is checked before opening, so out.mp4 creates no file.
  if (std::string problem = AnimationKindProblem(path); !problem.empty()) return problem;
  auto opened = OpenOutputFile(path);
  if (auto* reason = std::get_if<std::string>(&opened)) return path + ": cannot create: " + *reason;
  std::FILE* file = std::get<std::FILE*>(opened);
  if (LowerCaseExtension(path) == ".gif") return OpenGif(path, file);
  return OpenApng(path, file);
}
