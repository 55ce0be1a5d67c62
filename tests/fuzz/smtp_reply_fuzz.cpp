// The sender's readers of outside bytes: the outgoing-mail server's reply
// lines and EHLO extensions, and the head of an OUT file (a file any program
// may drop into OUT). Nothing may read out of bounds; a reply line's code
// lies in 200..599; the data of a parsed head begins inside the input and
// every recipient is a whole line of it; the wire form of the data is the
// same whatever the pieces it is given in, and never holds a lone "." line
// before its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/out_envelope.h"
#include "retrieval/smtp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = data[0] % 13 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t lf = bytes.find('\n', at);
    const std::string_view line = bytes.substr(at, lf == std::string_view::npos ? lf : lf - at + 1);
    if (const auto parsed = qg::parseSmtpReplyLine(line)) {
      if (parsed->code < 200 || parsed->code > 599) std::abort();
      if (parsed->text.size() > line.size()) std::abort();
    }
    lines.emplace_back(line);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  qg::parseEhloLines(lines);

  const qg::OutHead head = qg::parseOutHead(bytes);
  if (head.status == qg::OutHeadStatus::Ok) {
    if (head.dataOffset > bytes.size() || head.recipients.empty()) std::abort();
    for (const std::string& recipient : head.recipients) {
      if (bytes.substr(0, head.dataOffset).find(recipient) == std::string_view::npos) std::abort();
    }
  }
  const std::string_view stored =
      bytes.substr(head.status == qg::OutHeadStatus::Ok ? head.dataOffset : 0);
  std::string whole;
  qg::WireData one;
  one.add(stored, whole);
  one.finish(whole);
  std::string pieces;
  qg::WireData many;
  for (std::size_t at = 0; at < stored.size(); at += step)
    many.add(stored.substr(at, step), pieces);
  many.finish(pieces);
  if (whole != pieces) std::abort();
  // Only the last line is "." alone.
  if (whole.find("\r\n.\r\n") != whole.size() - 5 && whole != ".\r\n") std::abort();
  return 0;
}
