// The POP3 client's reply reader on arbitrary server bytes, from memory. The
// first input byte chooses how the rest is divided between receives; the
// status lines, numbers, time stamp and multi-line answer read must be the
// same as when the bytes arrive whole, and nothing may read out of bounds.
// The multi-line answer is also read as a CAPA answer, as the STLS log-in
// reads it: whether it offers STLS must agree with its lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "retrieval/pop3_client.h"

namespace {

class MemorySource final : public qg::ByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t step) : bytes_(bytes), step_(step) {}
  long receive(std::span<char> into) override {
    std::size_t n = std::min({bytes_.size(), into.size(), step_});
    for (std::size_t i = 0; i < n; ++i) into[i] = bytes_[i];
    bytes_.remove_prefix(n);
    return static_cast<long>(n);
  }

 private:
  std::string_view bytes_;
  std::size_t step_;
};

// Everything the reader makes of the stream, as one text to compare.
std::string readAll(std::string_view bytes, std::size_t step) {
  MemorySource source(bytes, step);
  qg::LineReader reader(source);
  std::string seen;
  std::string line;
  for (int i = 0; i < 3; ++i) {
    long n = reader.readLine(line);
    if (n < 0) break;
    if (line.size() > qg::LineReader::kLineLimit) std::abort();
    seen += line + '|';
    seen += qg::replyIsPositive(line) ? '+' : '-';
    for (int k = 1; k <= 2; ++k) {
      auto number = qg::replyNumber(line, k);
      seen += number ? std::to_string(*number) : "none";
      if (number && *number >= 4294967294u) std::abort();
    }
    auto stamp = qg::greetingTimestamp(line);
    if (stamp && (stamp->size() < 3 || stamp->front() != '<' || stamp->back() != '>')) std::abort();
    seen += stamp ? std::string(*stamp) : "nostamp";
  }
  std::string body;
  auto end = qg::readMultiline(reader, [&](std::string_view piece) {
    body.append(piece);
    return true;
  });
  seen += "#" + std::to_string(static_cast<int>(end)) + body;
  const bool stls = qg::capabilitiesOfferStls(body);
  // A line whose first word, before a blank or the line's end, is STLS in any letter case.
  bool listed = false;
  for (std::size_t at = 0; at <= body.size() && !listed;) {
    const std::size_t lf = body.find('\n', at);
    std::string word = body.substr(at, (lf == std::string::npos ? body.size() : lf) - at);
    while (!word.empty() && (word.back() == '\r' || word.back() == '\n')) word.pop_back();
    word = word.substr(0, word.find(' '));
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    listed = word == "STLS";
    if (lf == std::string::npos) break;
    at = lf + 1;
  }
  if (stls != listed) std::abort();
  seen += stls ? "stls" : "nostls";
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t step = data[0] % 17 + 1;
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (readAll(bytes, step) != readAll(bytes, qg::LineReader::kReceiveLimit)) std::abort();
  return 0;
}
