// The box page's data without Qt: the values of one box as the page's fields
// show them (texts in Windows-1251, numbers as typed digits), read from and
// written to "box.log" with the field types and limits of the page; the rows
// of the box list; why the store has no usable box; and the check that a
// typed text has a Windows-1251 form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/box_server.h"
#include "engine/mail_store.h"
#include "engine/record_file.h"

namespace qg::uicore {

// Limits of the page's number fields.
inline constexpr int kMaxPort = 65535;

struct BoxForm {
  std::string smtpHost;               // field 1
  std::string smtpPort;               // field 2, digits
  PopTls smtpTls = PopTls::StartTls;  // field 183 (missing: the default of the port)
  std::string smtpUser;               // field 184 (empty: the POP3 user name)
  std::string smtpPassword;           // field 185 (empty: the POP3 password)
  std::string pop3Host;               // field 3
  std::string pop3Port;               // field 4, digits
  PopTls pop3Tls = PopTls::StartTls;  // field 181
  std::string user;                   // field 5
  std::string password;               // field 6
  std::string interval;               // field 7, digits (minutes)
  std::string profile;                // field 8
  int option = 2;                     // field 9: 1 to 3
  bool enabled = true;                // field 11
  bool checkAtStart = true;           // field 12
  bool onlyOnRequest = false;         // field 14
  std::string address;                // field 15
  std::string moreAddresses;          // field 16
  bool operator==(const BoxForm&) const = default;
};

// The form of a loaded box.log. An unknown TLS mode reads as STARTTLS (the
// page shows a mode; the user sees and can change it).
BoxForm readBoxForm(const RecordFile& box);
// Writes the page's fields into box (not saved): texts cut to their limits,
// numbers clamped to their ranges (empty: 0), field 100 = 0 so the own
// addresses are looked up again. The outgoing server's TLS mode, user and
// password are written only when the box has them or they differ from what
// their absence means. Other fields of box stay.
void writeBoxForm(const BoxForm& form, RecordFile& box);

// One row of the box list.
struct BoxRow {
  int number = 0;
  std::string folder;   // "BOX_0001"
  std::string address;  // field 15
  BoxCheck check = BoxCheck::NotLoaded;
  std::string counts;  // "in=1 out=2"
  int interval = 0;
  std::string profile;
  std::optional<CheckRecord> lastCheck;
};
// Every box folder of storeDir whose box.log loads, ascending.
std::vector<BoxRow> listBoxRows(const std::string& storeDir);

// Why storeDir has no valid box: "no mail box" or, per box, its folder,
// address and boxCheckText, joined by "; ". Empty when a valid box exists.
std::string noValidBoxReason(const std::string& storeDir);

// text (UTF-8) as Windows-1251, or nullopt when a character has no
// Windows-1251 form (never replaced by "?").
std::optional<std::string> strictWindows1251(std::string_view utf8);

}  // namespace qg::uicore
