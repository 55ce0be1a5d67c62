/*
 * Converts one mail box between its stored record and the page's form, lists the boxes of a store,
 * and checks typed text for a Windows-1251 form. readBoxForm turns stored numbers into digit
 * strings and falls back on defaults for values the page cannot show. writeBoxForm parses those
 * digits back through number, cuts texts through cut, and changes only the given RecordFile in
 * memory, leaving saving to the caller. listBoxRows loads every numbered box into one reused
 * record, and noValidBoxReason is built on it, so both read the store on each call.
 */
#include "uicore/box_form.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine/box_setup.h"
#include "text/charsets.h"

namespace qg::uicore {

namespace {

// Parses all of digits as a decimal int. Empty text, a '+' or trailing characters give 0; too many
// digits for an int give high; anything else is clamped to 0..high. With high 65535: "70000" gives
// 65535, "-5" gives 0 and "12a" gives 0.
int number(std::string_view digits, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error == std::errc::result_out_of_range) return high;
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return std::clamp(value, 0, high);
}

// Cuts by bytes; in Windows-1251 each byte is one character, so no character is split.
std::string cut(std::string_view text, std::size_t limit) {
  return std::string(text.substr(0, limit));
}

// Zero-pads to four digits: 7 gives "BOX_0007". Larger numbers simply come out longer and still
// fit the 16-byte buffer.
std::string folderName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "BOX_%04d", n);
  return name;
}

}  // namespace

BoxForm readBoxForm(const RecordFile& box) {
  BoxForm form;
  form.smtpHost = box.getText(box_field::kSmtpHost);
  form.smtpPort = std::to_string(boxSmtpPort(box));
  form.smtpTls = boxSmtpTls(box).value_or(PopTls::StartTls);
  form.smtpUser = box.getText(box_field::kSmtpUser);
  form.smtpPassword = box.getText(box_field::kSmtpPassword);
  form.pop3Host = box.getText(box_field::kPop3Host);
  form.pop3Port = std::to_string(boxPop3Port(box));
  form.pop3Tls = boxPopTls(box).value_or(PopTls::StartTls);
  form.user = box.getText(box_field::kUser);
  form.password = box.getText(box_field::kPassword);
  // The interval is stored in a signed short. Reading it as unsigned shows a stored -1 as 65535
  // rather than as a negative number.
  form.interval = std::to_string(static_cast<std::uint16_t>(box.getShort(box_field::kInterval)));
  form.profile = box.getText(box_field::kProfile);
  const int option = box.getByte(box_field::kOption);
  // A stored option outside 1 to 3 shows as 2, the form's default.
  form.option = option >= 1 && option <= 3 ? option : 2;
  form.enabled = box.getFlag(box_field::kEnabled);
  form.checkAtStart = box.getFlag(box_field::kCheckAtStart);
  form.onlyOnRequest = box.getFlag(box_field::kOption14);
  form.address = box.getText(box_field::kAddress);
  form.moreAddresses = box.getText(box_field::kMoreAddresses);
  return form;
}

void writeBoxForm(const BoxForm& form, RecordFile& box) {
  // Ports pass through 16 unsigned bits into the signed short field, so 65535 is stored with the
  // same bits, as -1.
  const auto port = [](std::string_view digits) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(number(digits, kMaxPort)));
  };
  box.setText(cut(form.smtpHost, kMaxBoxText), box_field::kSmtpHost);
  box.setShort(port(form.smtpPort), box_field::kSmtpPort);
  // The mode is compared with the default of the port written just above. A box without the field
  // therefore gains one only when the mode differs from that default; once the field exists, it is
  // rewritten every time.
  if (box.typeOf(box_field::kSmtpTls) || form.smtpTls != defaultSmtpTls(boxSmtpPort(box))) {
    setBoxSmtpTls(box, form.smtpTls);
  }
  // An empty SMTP user or password is never added to a box that lacks the field, so its absence
  // keeps meaning the POP3 value.
  if (box.typeOf(box_field::kSmtpUser) || !form.smtpUser.empty()) {
    box.setText(cut(form.smtpUser, kMaxBoxText), box_field::kSmtpUser);
  }
  if (box.typeOf(box_field::kSmtpPassword) || !form.smtpPassword.empty()) {
    box.setText(cut(form.smtpPassword, kMaxPassword), box_field::kSmtpPassword);
  }
  box.setText(cut(form.pop3Host, kMaxBoxText), box_field::kPop3Host);
  box.setShort(port(form.pop3Port), box_field::kPop3Port);
  box.setText(cut(form.user, kMaxBoxText), box_field::kUser);
  box.setText(cut(form.password, kMaxPassword), box_field::kPassword);
  // The interval is clamped to 0..kMaxInterval before it narrows to a short.
  box.setShort(static_cast<std::int16_t>(number(form.interval, kMaxInterval)),
               box_field::kInterval);
  box.setText(cut(form.profile, kMaxBoxText), box_field::kProfile);
  box.setByte(static_cast<std::uint8_t>(std::clamp(form.option, 1, 3)), box_field::kOption);
  box.setFlag(form.enabled, box_field::kEnabled);
  box.setFlag(form.checkAtStart, box_field::kCheckAtStart);
  box.setFlag(form.onlyOnRequest, box_field::kOption14);
  box.setText(cut(form.address, kMaxBoxText), box_field::kAddress);
  box.setText(cut(form.moreAddresses, kMaxBoxText), box_field::kMoreAddresses);
  box.setByte(0, box_field::kOwnAddressCount);
  // Unlike the SMTP mode, the POP3 TLS mode is written on every call.
  setBoxPopTls(box, form.pop3Tls);
}

// A store whose box numbers cannot be listed gives no rows, as an empty one does. A box whose
// box.log does not load is skipped. The profile names are read once and used for every box's
// check.
std::vector<BoxRow> listBoxRows(const std::string& storeDir) {
  std::vector<BoxRow> rows;
  const std::vector<std::string> profiles = loadProfileNames(storeDir);
  // Each box is loaded into this one record in turn.
  RecordFile record;
  for (const int n : boxNumbersIn(storeDir).value_or(std::vector<int>())) {
    const std::string dir = boxDirectory(storeDir, n);
    if (!loadBox(storeDir, n, record)) continue;
    BoxRow row;
    row.number = n;
    row.folder = folderName(n);
    row.address = record.getText(box_field::kAddress);
    row.check = checkBox(storeDir, -1, record, profiles);
    row.counts = boxMailCountsText(countBoxMail(dir));
    row.interval = static_cast<std::uint16_t>(record.getShort(box_field::kInterval));
    row.profile = record.getText(box_field::kProfile);
    row.lastCheck = readCheckRecord(dir);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Reads the whole box list and returns empty at the first valid row, dropping any reasons gathered
// for earlier boxes. For example, an invalid box 1 followed by a valid box 2 gives "". Addresses
// are kept in Windows-1251 and are converted to UTF-8 for the text.
std::string noValidBoxReason(const std::string& storeDir) {
  const std::vector<BoxRow> rows = listBoxRows(storeDir);
  if (rows.empty()) return "no mail box";
  std::string reason;
  for (const BoxRow& row : rows) {
    if (row.check == BoxCheck::Valid) return {};
    if (!reason.empty()) reason += "; ";
    reason += row.folder + " (" + windows1251ToUtf8(row.address) + "): " + boxCheckText(row.check);
  }
  return reason;
}

std::optional<std::string> strictWindows1251(std::string_view utf8) {
  std::string converted = utf8ToWindows1251(utf8);
  // Each character without a form becomes one "?": more of them than typed
  // means one was replaced.
  if (std::count(converted.begin(), converted.end(), '?') !=
      std::count(utf8.begin(), utf8.end(), '?')) {
    // For example, "a?b" keeps its one '?' and passes, while a text with one unmappable character
    // has one '?' more after conversion and ends here.
    return std::nullopt;
  }
  return converted;
}

}  // namespace qg::uicore
