#include "netsvc/client_link.h"

#include <algorithm>
#include <vector>

namespace qg {

namespace {

// The pieces in which a link without a faster way reads a file to send it.
constexpr std::int64_t kFileReadPiece = 1 << 20;

}  // namespace

bool ClientLink::sendFile(const platform::File& file, std::int64_t offset, std::int64_t count) {
  std::vector<char> buffer(
      static_cast<std::size_t>(std::clamp<std::int64_t>(count, 0, kFileReadPiece)));
  for (std::int64_t done = 0; done < count;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::int64_t>(count - done, kFileReadPiece));
    const long got = file.readAt(buffer.data(), want, offset + done);
    if (got <= 0 || !send(std::string_view(buffer.data(), static_cast<std::size_t>(got))))
      return false;
    done += got;
  }
  return true;
}

SocketLink::SocketLink(MailSocket& socket, const EngineFlags& flags, int stopFlag,
                       std::chrono::milliseconds silenceLimit)
    : socket_(socket), flags_(flags), stopFlag_(stopFlag) {
  // The server watches its own stop flag.
  socket_.stopTest = [this] { return stopRequested(); };
  socket_.wakeMilliseconds = kStopLookMilliseconds;
  socket_.timeoutMilliseconds = static_cast<int>(silenceLimit.count());
}

SocketLink::~SocketLink() {
  socket_.stopTest = nullptr;
}

bool SocketLink::sendFile(const platform::File& file, std::int64_t offset, std::int64_t count) {
  // The bytes of a TLS session pass through it: read and sent in pieces.
  if (socket_.tlsActive()) return ClientLink::sendFile(file, offset, count);
  return socket_.sendFile(file, offset, count) == count;
}

bool SocketLink::stopRequested() const {
  return flags_.get(stopFlag_) != 0;
}

long SocketLink::receive(std::span<char> into) {
  return socket_.receive(into);
}

bool SocketLink::send(std::string_view bytes) {
  if (!stopRequested()) return socket_.sendText(bytes) == static_cast<long>(bytes.size());
  // Once the server stops, what it still tells the client (the last reply)
  // gets one short try, so a client that does not read cannot hold the exit.
  socket_.stopTest = nullptr;
  const int silenceLimit = socket_.timeoutMilliseconds;
  socket_.timeoutMilliseconds = kStopLookMilliseconds;
  const bool sent = socket_.sendText(bytes) == static_cast<long>(bytes.size());
  socket_.timeoutMilliseconds = silenceLimit;
  socket_.stopTest = [this] { return stopRequested(); };
  return sent;
}

}  // namespace qg
