// Splits a peer's byte stream into lines and dot-terminated data, however
// the bytes are divided between receives. Shared by the POP3 client (the
// server's replies) and the local servers (the client's commands and SMTP
// DATA). Works on any ByteSource, so it can be driven from memory as well.
// A reader belongs to the thread that owns its source.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qg {

// Where a peer's bytes come from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Receives at most into.size() bytes. Result: the count, 0 at the end of the
  // stream, or -1 on a failure.
  virtual long receive(std::span<char> into) = 0;
};

// How dot-terminated data ended.
enum class DataEnd {
  Complete,     // the terminating line arrived
  Broken,       // the stream ended or failed before the terminating line
  WriteFailed,  // the sink refused bytes
};

// Bytes received beyond the current line or data are kept for the next read.
class LineReader {
 public:
  // A line is cut at this many bytes unless the reader is given another
  // limit; the rest of it is dropped.
  static constexpr std::size_t kLineLimit = 256;
  // Largest single receive. Far above a line, so that a large message
  // arrives in few system calls; bytes behind the current line are kept.
  static constexpr std::size_t kReceiveLimit = 64 * 1024;

  explicit LineReader(ByteSource& source, std::size_t lineLimit = kLineLimit)
      : source_(source), lineLimit_(lineLimit) {}

  // Replaces line with the next line including its line end, cut at the
  // line limit. Result: the length, or -1 when the stream ended or
  // failed before a byte of it arrived. A line cut short by the end of the
  // stream is returned as far as it came.
  long readLine(std::string& line);
  // Reads data up to a line that holds only "." (ended by CR LF or LF); the
  // tail of a line cut by readLine is dropped first. Data bytes go to sink
  // unchanged (dot-stuffing kept), in pieces; sink returns false to give up.
  // The "." line is never handed on; bytes behind it stay buffered.
  DataEnd readDotTerminated(const std::function<bool(std::string_view)>& sink);
  // True when the last line readLine gave was cut at the line limit.
  bool lineWasCut() const { return cut_; }
  // Forgets buffered bytes (for a new connection).
  void clear();
  // Receives at most limit bytes at a time (1..kReceiveLimit); tests use 1.
  void setReceiveLimit(std::size_t limit);

 private:
  bool fill();
  bool dropToLineEnd();

  ByteSource& source_;
  std::size_t lineLimit_;
  std::size_t receiveLimit_ = kReceiveLimit;
  std::vector<char> chunk_;  // one receive, before its bytes join pending_
  std::string pending_;
  bool skipToLineEnd_ = false;
  bool cut_ = false;
};

}  // namespace qg
