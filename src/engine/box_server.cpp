/*
 * Reads and writes the server settings of a box record: the TLS modes and ports of the POP3 and
 * outgoing-mail sides, the outgoing log-in, and how long sent mail is kept. Each getter turns a
 * stored value into a checked one, by range check, default or fallback. The outcome of a box's
 * last check and last send is saved as its own small record file in the box folder, and both use
 * one field layout.
 */
#include "engine/box_server.h"

#include <arpa/inet.h>

#include <algorithm>

#include "engine/mail_store.h"

namespace qg {

namespace {

namespace check_field {
// Field numbers of the outcome records. check.log and send.log both use them, so readRecord can
// read either file.
constexpr std::uint32_t kTime = 1;    // 64-bit
constexpr std::uint32_t kOk = 2;      // flag
constexpr std::uint32_t kReason = 3;  // text
}  // namespace check_field

}  // namespace

std::string_view popTlsName(PopTls mode) {
  switch (mode) {
    case PopTls::None:
      return "none";
    case PopTls::StartTls:
      return "starttls";
    case PopTls::Implicit:
      return "implicit";
  }
  // Reached only for a PopTls holding a value no enumerator has, which then reads as "none".
  return "none";
}

std::optional<PopTls> parsePopTls(std::string_view name) {
  // The match is exact and case-sensitive, so "STARTTLS" gives nullopt while each popTlsName
  // result parses back to its mode.
  for (const PopTls mode : {PopTls::None, PopTls::StartTls, PopTls::Implicit}) {
    if (popTlsName(mode) == name) return mode;
  }
  return std::nullopt;
}

PopTls defaultPopTls(std::uint16_t port) {
  return port == kPop3sPort ? PopTls::Implicit : PopTls::StartTls;
}

std::optional<PopTls> boxPopTls(const RecordFile& box) {
  const std::uint8_t value = box.getByte(box_field::kPop3Tls);
  // A stored byte of 3 or more names no mode and gives nullopt rather than an invalid enum value.
  if (value > static_cast<std::uint8_t>(PopTls::Implicit)) return std::nullopt;
  return static_cast<PopTls>(value);
}

void setBoxPopTls(RecordFile& box, PopTls mode) {
  box.setByte(static_cast<std::uint8_t>(mode), box_field::kPop3Tls);
}

std::uint16_t boxPop3Port(const RecordFile& box) {
  // The field is a signed short, so a stored -1 reads back as 65535 while 995 stays 995.
  return static_cast<std::uint16_t>(box.getShort(box_field::kPop3Port));
}

void setBoxPop3Port(RecordFile& box, std::uint16_t port) {
  box.setShort(static_cast<std::int16_t>(port), box_field::kPop3Port);
}

PopTls defaultSmtpTls(std::uint16_t port) {
  return port == kSmtpsPort ? PopTls::Implicit : PopTls::StartTls;
}

std::uint16_t boxSmtpPort(const RecordFile& box) {
  return static_cast<std::uint16_t>(box.getShort(box_field::kSmtpPort));
}

void setBoxSmtpPort(RecordFile& box, std::uint16_t port) {
  box.setShort(static_cast<std::int16_t>(port), box_field::kSmtpPort);
}

std::optional<PopTls> boxSmtpTls(const RecordFile& box) {
  // Unlike the POP3 side, a missing field follows the port: 465 gives Implicit, 587 gives
  // StartTls.
  if (!box.typeOf(box_field::kSmtpTls)) return defaultSmtpTls(boxSmtpPort(box));
  const std::uint8_t value = box.getByte(box_field::kSmtpTls);
  if (value > static_cast<std::uint8_t>(PopTls::Implicit)) return std::nullopt;
  return static_cast<PopTls>(value);
}

void setBoxSmtpTls(RecordFile& box, PopTls mode) {
  box.setByte(static_cast<std::uint8_t>(mode), box_field::kSmtpTls);
}

std::string boxSmtpUser(const RecordFile& box) {
  std::string user = box.getText(box_field::kSmtpUser);
  // An empty outgoing user cannot differ from the POP3 one, because empty always falls back.
  return user.empty() ? box.getText(box_field::kUser) : user;
}

std::string boxSmtpPassword(const RecordFile& box) {
  std::string password = box.getText(box_field::kSmtpPassword);
  return password.empty() ? box.getText(box_field::kPassword) : password;
}

int boxSentKeepDays(const RecordFile& box) {
  if (!box.typeOf(box_field::kSentKeepDays)) return kDefaultSentKeepDays;
  // A stored -5 gives 0 (not kept), and 5000 gives 3650.
  return std::clamp<int>(box.getShort(box_field::kSentKeepDays), 0, kMaxSentKeepDays);
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

namespace {

bool writeRecord(const std::string& boxDir, std::string_view name, const CheckRecord& record) {
  RecordFile file;
  file.setDirectory(boxDir);
  file.setName(name);
  file.setInt64(record.time, check_field::kTime);
  file.setFlag(record.ok, check_field::kOk);
  // The reason is cut to kCheckReasonLimit bytes before it is stored.
  file.setText(std::string_view(record.reason).substr(0, kCheckReasonLimit), check_field::kReason);
  return file.save();
}

std::optional<CheckRecord> readRecord(const std::string& boxDir, std::string_view name) {
  RecordFile file;
  file.setDirectory(boxDir);
  file.setName(name);
  // A file that is missing or does not load gives nullopt, never a default record.
  if (!file.load()) return std::nullopt;
  return CheckRecord{file.getInt64(check_field::kTime), file.getFlag(check_field::kOk),
                     file.getText(check_field::kReason)};
}

}  // namespace

bool writeCheckRecord(const std::string& boxDir, const CheckRecord& record) {
  return writeRecord(boxDir, kCheckRecordName, record);
}

std::optional<CheckRecord> readCheckRecord(const std::string& boxDir) {
  return readRecord(boxDir, kCheckRecordName);
}

// The same layout under another name keeps the last send apart from the last check.
bool writeSendRecord(const std::string& boxDir, const CheckRecord& record) {
  return writeRecord(boxDir, kSendRecordName, record);
}

std::optional<CheckRecord> readSendRecord(const std::string& boxDir) {
  return readRecord(boxDir, kSendRecordName);
}

}  // namespace qg
