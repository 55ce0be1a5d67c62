// One client connection of a local server as its session sees it: the
// client's bytes in (a ByteSource, split into lines by a LineReader), replies
// out, and whether the server has been told to stop. SocketLink is the real
// one over an accepted MailSocket; tests and fuzz targets feed a session from
// memory instead. A link belongs to the server thread that serves the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/engine_state.h"
#include "platform/file.h"
#include "retrieval/mail_socket.h"
#include "text/line_reader.h"

namespace qg {

class ClientLink : public ByteSource {
 public:
  // Sends every byte. False when the client cannot be reached.
  virtual bool send(std::string_view bytes) = 0;
  // Sends count bytes of the open file from offset (the file's position
  // stays). False when the client cannot be reached or the file ends first.
  // This one reads the file in large pieces and sends each; a link to a
  // socket hands the file to the kernel instead.
  virtual bool sendFile(const platform::File& file, std::int64_t offset, std::int64_t count);
  // True once the server's stop flag is set.
  virtual bool stopRequested() const = 0;
};

// A client stays connected while it sends something at least this often.
inline constexpr std::chrono::milliseconds kClientSilenceLimit{23'000};

class SocketLink final : public ClientLink {
 public:
  // A receive that waits looks at the stop flag this often.
  static constexpr int kStopLookMilliseconds = 200;

  // socket: the accepted client; stopFlag: the server's stop word in flags.
  SocketLink(MailSocket& socket, const EngineFlags& flags, int stopFlag,
             std::chrono::milliseconds silenceLimit = kClientSilenceLimit);
  SocketLink(const SocketLink&) = delete;
  SocketLink& operator=(const SocketLink&) = delete;
  ~SocketLink() override;

  // At most into.size() bytes. Result: the count; 0 when the client closed;
  // -1 when it failed, stayed silent for the silence limit, or the stop flag
  // was set while waiting.
  long receive(std::span<char> into) override;
  // Each send may take up to the silence limit and fails when the stop flag
  // is set while it waits; once the flag is set, a send is tried for at most
  // kStopLookMilliseconds.
  bool send(std::string_view bytes) override;
  // Bounded as send is, the silence limit counted from the last bytes the
  // client took; fails at once when the stop flag is set.
  bool sendFile(const platform::File& file, std::int64_t offset, std::int64_t count) override;
  bool stopRequested() const override;

 private:
  MailSocket& socket_;
  const EngineFlags& flags_;
  int stopFlag_;
};

}  // namespace qg
