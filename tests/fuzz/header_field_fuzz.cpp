// A stored message's header read for one named field: any bytes must give 0
// with an empty value, or 1 with a value within its limit that is squeezed
// (no byte below 0x20, no blank at either end, no two blanks together).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "text/header_field.h"

namespace {

bool squeezed(const std::string& value) {
  if (value.empty()) return true;
  if (value.front() == ' ' || value.back() == ' ') return false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (static_cast<unsigned char>(value[i]) < 0x20) return false;
    if (value[i] == ' ' && i > 0 && value[i - 1] == ' ') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The message lies in a file of memory: the reader takes an open file.
  const int fd = memfd_create("header_field_fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  qg::platform::File file(fd);
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) return 0;
  std::string value;
  for (const std::string_view name : {"Subject", "From", "X-Mailer", "Date", ""}) {
    const int found = qg::readHeaderField(file, name, value);
    if (found == 0 && !value.empty()) __builtin_trap();
    if (found == 1 && (value.size() > qg::kHeaderValueLimit || !squeezed(value))) __builtin_trap();
  }
  return 0;
}
