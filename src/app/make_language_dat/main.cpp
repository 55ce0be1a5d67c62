// make_language_dat: compiles the UTF-8 language sources into the binary
// "language.dat" the program reads. Run by the build:
//   make_language_dat OUTPUT LETTER=SOURCE...
// writes one section per argument, in the given order. A source error is
// printed as "SOURCE:LINE: reason" and fails with status 1, leaving no output.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language_source.h"
#include "engine/language_table.h"

namespace {

constexpr int kStatusOk = 0;
constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;
// A source file is a few tens of kilobytes; a far larger one is a mistake.
constexpr std::uintmax_t kMaxSourceBytes = 4 * 1024 * 1024;

std::optional<std::string> readSource(const std::string& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot read: %s\n", path.c_str(), error.message().c_str());
    return std::nullopt;
  }
  if (size > kMaxSourceBytes) {
    std::fprintf(stderr, "%s: larger than %ju bytes\n", path.c_str(), kMaxSourceBytes);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "%s: cannot read\n", path.c_str());
    return std::nullopt;
  }
  return content;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Written beside and renamed, so a failed run never leaves half a file
  // that a later build would take as up to date.
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::fprintf(stderr, "%s: cannot write\n", partial.c_str());
      return false;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::fprintf(stderr, "%s: cannot rename to %s: %s\n", partial.c_str(), path.c_str(),
                 error.message().c_str());
    std::filesystem::remove(partial, error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_language_dat OUTPUT LETTER=SOURCE...\n");
    return kStatusUsage;
  }
  const std::string output = argv[1];
  std::vector<qg::LanguageSource> sources;
  std::vector<std::uint8_t> letters;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.size() < 3 || argument[1] != '=') {
      std::fprintf(stderr, "make_language_dat: expected LETTER=SOURCE, got \"%s\"\n", argv[i]);
      return kStatusUsage;
    }
    const std::string path(argument.substr(2));
    const std::optional<std::string> content = readSource(path);
    if (!content) return kStatusFailed;
    qg::LanguageSource source = qg::parseLanguageSource(*content);
    if (!source.ok()) {
      std::fprintf(stderr, "%s:%zu: %s\n", path.c_str(), source.errorLine, source.error.c_str());
      return kStatusFailed;
    }
    letters.push_back(static_cast<std::uint8_t>(argument[0]));
    sources.push_back(std::move(source));
  }

  std::vector<qg::LanguageSection> sections;
  for (std::size_t i = 0; i < sources.size(); ++i)
    sections.push_back({letters[i], sources[i].texts});
  const std::vector<std::uint8_t> bytes = qg::languageFileBytes(sections);
  if (bytes.size() > static_cast<std::size_t>(qg::LanguageTable::kMaxLanguageFileBytes)) {
    std::fprintf(stderr, "%s: %zu bytes is more than the program reads\n", output.c_str(),
                 bytes.size());
    return kStatusFailed;
  }
  return writeFile(output, bytes) ? kStatusOk : kStatusFailed;
}
