#include "text/line_reader.h"

#include <algorithm>
#include <cstring>

namespace qg {

void LineReader::clear() {
  pending_.clear();
  skipToLineEnd_ = false;
}

void LineReader::setReceiveLimit(std::size_t limit) {
  receiveLimit_ = std::clamp<std::size_t>(limit, 1, kReceiveLimit);
}

bool LineReader::fill() {
  if (chunk_.size() < receiveLimit_) chunk_.resize(receiveLimit_);
  long got = source_.receive(std::span<char>(chunk_.data(), receiveLimit_));
  if (got <= 0) return false;
  pending_.append(chunk_.data(),
                  static_cast<std::size_t>(std::min<long>(got, long(receiveLimit_))));
  return true;
}

bool LineReader::dropToLineEnd() {
  for (;;) {
    std::size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      pending_.erase(0, lf + 1);
      skipToLineEnd_ = false;
      return true;
    }
    pending_.clear();
    if (!fill()) return false;
  }
}

long LineReader::readLine(std::string& line) {
  line.clear();
  cut_ = false;
  // The tail of an earlier over-long line is dropped only now, so that the
  // earlier reply did not wait for bytes the server may never send.
  if (skipToLineEnd_ && !dropToLineEnd()) return -1;
  for (;;) {
    std::size_t lf = pending_.find('\n');
    std::size_t available = lf == std::string::npos ? pending_.size() : lf + 1;
    std::size_t room = lineLimit_ - line.size();
    if (available > room || (available == room && lf == std::string::npos)) {
      line.append(pending_, 0, room);
      cut_ = true;
      if (lf != std::string::npos && available > room) {
        pending_.erase(0, lf + 1);
      } else {
        pending_.erase(0, room);
        skipToLineEnd_ = true;
      }
      return static_cast<long>(line.size());
    }
    line.append(pending_, 0, available);
    pending_.erase(0, available);
    if (lf != std::string::npos) return static_cast<long>(line.size());
    if (!fill()) return line.empty() ? -1 : static_cast<long>(line.size());
  }
}

DataEnd LineReader::readDotTerminated(const std::function<bool(std::string_view)>& sink) {
  if (skipToLineEnd_ && !dropToLineEnd()) return DataEnd::Broken;
  // Where the scan stands in the current line. A "." at the start of a line is
  // held back until the next bytes show whether it ends the answer.
  enum class At { LineStart, InLine, Dot, DotCr } at = At::LineStart;
  std::string out;
  for (;;) {
    out.clear();
    const char* bytes = pending_.data();
    const std::size_t size = pending_.size();
    std::size_t used = 0;
    bool done = false;
    while (used < size && !done) {
      const char c = bytes[used];
      switch (at) {
        case At::LineStart:
          if (c == '.') {
            at = At::Dot;
            ++used;
          } else {
            at = At::InLine;
          }
          break;
        case At::InLine: {
          // The rest of the line goes out unchanged in one piece.
          const void* lf = std::memchr(bytes + used, '\n', size - used);
          const std::size_t end =
              lf == nullptr ? size
                            : static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
          out.append(bytes + used, end - used);
          used = end;
          if (lf != nullptr) at = At::LineStart;
          break;
        }
        case At::Dot:
          if (c == '\n') {
            done = true;
            ++used;
          } else if (c == '\r') {
            at = At::DotCr;
            ++used;
          } else {
            // A dot-stuffed or other line: the dot is data, c is looked at again.
            out.push_back('.');
            at = At::InLine;
          }
          break;
        case At::DotCr:
          if (c == '\n') {
            done = true;
            ++used;
          } else {
            out.append(".\r");
            at = At::InLine;
          }
          break;
      }
    }
    pending_.erase(0, used);
    if (!out.empty() && !sink(out)) return DataEnd::WriteFailed;
    if (done) return DataEnd::Complete;
    if (!fill()) return DataEnd::Broken;
  }
}

}  // namespace qg
