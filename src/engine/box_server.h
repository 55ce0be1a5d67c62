// How a box reaches its POP3 server: the TLS mode and the certificate pin of
// "box.log" (fields 181 and 182), the port read as the unsigned number it is;
// how it reaches its outgoing-mail server (fields 1, 2, 183 to 185 and 187) and
// how long sent mail is kept (186); and the result of the box's last check ("check.log" in the box
// folder: written by the mail fetcher after every check, read by qgctl box list).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/record_file.h"

namespace qg {

// TLS of the connection to a box's POP3 server.
enum class PopTls : std::uint8_t {
  None = 0,      // clear text: the only mode that sends a password unencrypted
  StartTls = 1,  // CAPA, STLS, the handshake, CAPA again, then the log-in
  Implicit = 2,  // the handshake right after connecting (POP3S)
};
// The port of POP3 over implicit TLS.
inline constexpr std::uint16_t kPop3sPort = 995;

// "none", "starttls", "implicit".
std::string_view popTlsName(PopTls mode);
std::optional<PopTls> parsePopTls(std::string_view name);
// Implicit for port 995, STLS on every other port.
PopTls defaultPopTls(std::uint16_t port);
// Field 181 of box.log: missing reads as None; nullopt for a value no mode has.
std::optional<PopTls> boxPopTls(const RecordFile& box);
void setBoxPopTls(RecordFile& box, PopTls mode);
// Field 4 of box.log: a 16-bit field stored signed, read back unsigned.
std::uint16_t boxPop3Port(const RecordFile& box);
void setBoxPop3Port(RecordFile& box, std::uint16_t port);
// The outgoing-mail server of a box. The TLS modes are those of the POP3
// side: none, STARTTLS after EHLO, or TLS right after connecting.
inline constexpr std::uint16_t kSmtpsPort = 465;
// Implicit for port 465, STARTTLS on every other port (587, 25, ...).
PopTls defaultSmtpTls(std::uint16_t port);
// Field 2 of box.log, read back unsigned.
std::uint16_t boxSmtpPort(const RecordFile& box);
void setBoxSmtpPort(RecordFile& box, std::uint16_t port);
// Field 183: missing reads as the default of the port; nullopt for a value
// no mode has.
std::optional<PopTls> boxSmtpTls(const RecordFile& box);
void setBoxSmtpTls(RecordFile& box, PopTls mode);
// The log-in on the outgoing-mail server: fields 184 and 185 where set
// (not empty), otherwise the POP3 user name and password (fields 5 and 6).
std::string boxSmtpUser(const RecordFile& box);
std::string boxSmtpPassword(const RecordFile& box);
// Days a sent message stays in OUT/sent (field 186; missing: 7; 0: not kept).
inline constexpr int kDefaultSentKeepDays = 7;
inline constexpr int kMaxSentKeepDays = 3650;
int boxSentKeepDays(const RecordFile& box);

// True for "localhost" and addresses in 127.0.0.0/8 or "::1": where a clear
// text password never leaves the machine.
bool isLoopbackHost(std::string_view host);

// Outcome of one check of a box.
struct CheckRecord {
  std::int64_t time = 0;  // seconds since 1970 (UTC)
  bool ok = false;
  std::string reason;  // why it failed, or what it staged
};
inline constexpr std::string_view kCheckRecordName = "check.log";
// A reason longer than this is cut.
inline constexpr std::size_t kCheckReasonLimit = 200;

bool writeCheckRecord(const std::string& boxDir, const CheckRecord& record);
std::optional<CheckRecord> readCheckRecord(const std::string& boxDir);

// The outcome of the box's last attempt to send a message, in the same form
// ("send.log" in the box folder: written by the sender, read by qgctl box list).
inline constexpr std::string_view kSendRecordName = "send.log";
bool writeSendRecord(const std::string& boxDir, const CheckRecord& record);
std::optional<CheckRecord> readSendRecord(const std::string& boxDir);

}  // namespace qg
