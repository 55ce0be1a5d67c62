/*
 * Implements qgctl's box subcommands add, set and list. addBoxCommands registers CLI11 options
 * that write into argument structs, and each callback runs runAdd, runSet or runList and leaves
 * the exit status in the context. add and set check every value before anything is saved: texts
 * are converted to Windows-1251 and length-checked, and ports, days, minutes, TLS modes and pins
 * are parsed. set edits the loaded record and saves it once, and add creates the box and then
 * writes the pin and outgoing-mail settings into it. list prints one JSON line per box.
 */
#include "app/qgctl/box_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/qgctl/command_support.h"
#include "engine/box_server.h"
#include "engine/box_setup.h"
#include "engine/filter_profile.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "engine/outgoing_mail.h"
#include "platform/file_listing.h"
#include "platform/folder_listing.h"
#include "platform/terminal.h"
#include "platform/tls_client.h"
#include "text/charsets.h"

namespace qg::qgctl {

namespace {

// Where a password comes from; at most one of them is given.
struct PasswordArguments {
  std::optional<std::string> password;  // --password, for scripts
  bool fromStdin = false;               // --password-stdin: the first line of stdin
  bool ask = false;                     // --ask-password (box set): a prompt
};

// How the server's certificate is trusted: --trust-cert FILE or --pin HEX.
struct TrustArguments {
  std::string certificateFile;
  std::string pin;  // "none" takes a pin away (box set)
};

// The outgoing-mail server: --smtp, --smtp-tls, --smtp-trust-cert,
// --smtp-pin, --smtp-user, --smtp-password-stdin, --keep-sent.
struct SmtpArguments {
  std::optional<std::string> server;  // HOST[:PORT]
  std::optional<std::string> tls;
  TrustArguments trust;
  std::optional<std::string> user;
  // The SMTP password is read only when this flag is set.
  bool passwordFromStdin = false;
  std::optional<std::string> keepSent;  // days
};

// Strings left empty mean "not given", unlike SetArguments, whose optionals can tell an empty
// value from a missing one.
struct AddArguments {
  std::string address;
  std::string pop3;
  std::string user;
  PasswordArguments password;
  std::string profile;
  std::string interval;  // empty when not given
  std::string tls;       // empty when not given
  TrustArguments trust;
  bool noCheckAtStart = false;
  SmtpArguments smtp;
};

struct SetArguments {
  int number = 0;
  std::optional<std::string> host;
  std::optional<std::string> port;
  std::optional<std::string> user;
  PasswordArguments password;
  std::optional<std::string> interval;
  std::optional<std::string> profile;
  std::optional<std::string> enabled;
  std::optional<std::string> tls;
  TrustArguments trust;
  SmtpArguments smtp;
};

// A port 1..65535, or nullopt.
std::optional<std::uint16_t> parsePort(std::string_view digits) {
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  // from_chars takes no sign, so "-1" and "+110" fail. stop != end refuses "110x", and "0" and
  // "70000" fail the range test, so the cast below never truncates.
  if (digits.empty() || error != std::errc() || stop != end || value < 1 || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// HOST[:PORT] of --pop3 and --smtp; nullopt for an empty host or a port
// outside 1..65535.
std::optional<std::pair<std::string, std::uint16_t>> parseServer(
    const std::string& text, std::uint16_t defaultPort = kDefaultPop3Port) {
  // rfind takes the last colon, so "mail.example.org:995" gives host "mail.example.org" and port
  // 995. With no colon, npos makes substr take the whole text, and the default port stays.
  const std::size_t colon = text.rfind(':');
  std::string host = text.substr(0, colon);
  std::uint16_t port = defaultPort;
  if (colon != std::string::npos) {
    const std::optional<std::uint16_t> value = parsePort(std::string_view(text).substr(colon + 1));
    if (!value) return std::nullopt;
    port = *value;
  }
  // Checked after the port, so both "" and ":995" end here.
  if (host.empty()) return std::nullopt;
  return std::pair{std::move(host), port};
}

// Days 0..kMaxSentKeepDays, or nullopt.
std::optional<int> parseDays(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 0 || value > kMaxSentKeepDays)
    return std::nullopt;
  return value;
}

// Minutes 0..kMaxInterval, or nullopt.
std::optional<int> parseInterval(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end || value < 0 || value > kMaxInterval) return std::nullopt;
  return value;
}

// A text typed on the command line as the record stores it, or nullopt when
// it is longer than the setup's edit field allows (a cut password or server
// name would give a box that cannot log in).
std::optional<std::string> boxText(const std::string& utf8, std::size_t limit) {
  // The limit is checked on the converted text, the bytes the record stores, not on the UTF-8
  // input: a Cyrillic letter takes two UTF-8 bytes but one byte here.
  std::string text = utf8ToWindows1251(utf8);
  if (text.size() > limit) return std::nullopt;
  return text;
}

// Every bad option value exits with kExitUsage. A missing box or profile, an invalid address and a
// failed write use kExitFailure.
int usage(const std::string& message) {
  return complain(message, kExitUsage);
}

std::string passwordRule() {
  return "the password must have " + std::to_string(kMinPassword) + " to " +
         std::to_string(kMaxPassword) + " characters";
}

// The password the arguments give, as the record stores it; with none of
// them and ask, a prompt on the terminal. nullopt when none is given (and
// none asked for), after a usage complaint in complaint when it is bad.
std::optional<std::string> readPassword(const PasswordArguments& arguments, bool ask,
                                        std::string& complaint) {
  // Only the two non-interactive sources are counted; ask is not a source but the fallback used
  // when neither gives a password.
  const int sources = (arguments.password ? 1 : 0) + (arguments.fromStdin ? 1 : 0);
  if (sources > 1) {
    complaint = "give the password once: --password or --password-stdin";
    return std::nullopt;
  }
  // A little more than the limit is read, so that a longer one is refused, not cut.
  constexpr std::size_t kReadLimit = kMaxPassword * 4;
  std::optional<std::string> typed = arguments.password;
  if (arguments.fromStdin) {
    // Reading four times kMaxPassword bytes also leaves room for UTF-8 characters of up to four
    // bytes, so a password of an allowed length is never cut while it is read.
    typed = platform::readInputLine(kReadLimit);
    if (!typed) {
      complaint = "no password on stdin: " + passwordRule();
      return std::nullopt;
    }
  } else if (!typed && ask) {
    // Reached only when neither option gave a password and ask is set. Without a terminal there is
    // no one to prompt, so the caller is told to pass the password another way.
    if (!platform::inputIsTerminal()) {
      complaint = "give --password-stdin or --password when stdin is not a terminal";
      return std::nullopt;
    }
    typed = platform::readHiddenLine("Password: ", kReadLimit);
    if (!typed) {
      complaint = "no password read";
      return std::nullopt;
    }
  }
  // Nothing typed reaches here only when ask is false. complaint stays empty then, and runSet
  // reads that as "leave the password as it is".
  if (!typed) return std::nullopt;
  std::optional<std::string> password = boxText(*typed, kMaxPassword);
  // A password too long for the record and one too short get the same rule text.
  if (!password || password->size() < kMinPassword) {
    complaint = passwordRule();
    return std::nullopt;
  }
  return password;
}

// The pin that --trust-cert or --pin (with prefix "smtp-": the outgoing-mail
// server's) give: a fingerprint, "" to take the pin away, nullopt when
// neither is given; complaint says what is wrong.
std::optional<std::string> readPin(const TrustArguments& trust, bool mayClear,
                                   std::string& complaint, std::string_view prefix = "") {
  // With prefix "smtp-", the messages name --smtp-trust-cert and --smtp-pin, the options
  // addSmtpOptions registers.
  const std::string pinOption = "--" + std::string(prefix) + "pin";
  if (!trust.certificateFile.empty() && !trust.pin.empty()) {
    complaint = "give --" + std::string(prefix) + "trust-cert or " + pinOption + ", not both";
    return std::nullopt;
  }
  if (!trust.certificateFile.empty()) {
    // An empty fingerprint means no PEM certificate could be read from the file.
    std::string pin = platform::TlsClient::fileFingerprint(trust.certificateFile);
    if (pin.empty()) complaint = "no PEM certificate in " + trust.certificateFile;
    // Callers tell "nothing given" from an error only by whether complaint is empty, so complaint
    // must be empty on entry, or a missing pin would look like a failure.
    return pin.empty() ? std::nullopt : std::optional(pin);
  }
  if (trust.pin.empty()) return std::nullopt;
  // mayClear is false only for add's POP3 pin. There, "none" goes on to the fingerprint check and
  // is refused.
  if (mayClear && trust.pin == "none") return std::string();
  std::string pin = platform::TlsClient::normalisedFingerprint(trust.pin);
  if (pin.empty()) complaint = pinOption + " must be a SHA-256 fingerprint (64 hexadecimal digits)";
  return pin.empty() ? std::nullopt : std::optional(pin);
}

std::string tlsRule() {
  return "--tls must be none, starttls or implicit";
}

// Only --tls none sends the password in clear text; say so when it leaves the machine.
void warnClearText(const RecordFile& record) {
  const std::string host = record.getText(box_field::kPop3Host);
  // A loopback host is not warned about, since the password stays on the machine. A TLS value the
  // record cannot map compares unequal to None and gets no warning.
  if (boxPopTls(record) == PopTls::None && !isLoopbackHost(host)) {
    std::cerr << "qgctl: warning: --tls none sends the password to " << host << " in clear text\n";
  }
}

// Puts the outgoing-mail settings the arguments give (and password, when
// read) into record; false with a usage complaint in complaint when one is bad.
bool applySmtp(const SmtpArguments& smtp, const std::optional<std::string>& password,
               RecordFile& record, std::string& complaint) {
  // Options are checked and written one by one, so a bad later option leaves earlier ones already
  // set in record. runAdd therefore runs this first on a scratch record, and runSet returns before
  // saving.
  if (smtp.server) {
    // The default port here is kDefaultSmtpPort, so "--smtp relay.example.org" keeps that port.
    const auto server = parseServer(*smtp.server, kDefaultSmtpPort);
    if (!server) {
      complaint = "--smtp must be HOST or HOST:PORT with a port from 1 to 65535";
      return false;
    }
    const std::optional<std::string> host = boxText(server->first, kMaxBoxText);
    if (!host) {
      complaint = "--smtp host may have at most " + std::to_string(kMaxBoxText) + " characters";
      return false;
    }
    record.setText(*host, box_field::kSmtpHost);
    setBoxSmtpPort(record, server->second);
  }
  if (smtp.tls) {
    const std::optional<PopTls> tls = parsePopTls(*smtp.tls);
    if (!tls) {
      complaint = "--smtp-tls must be none, starttls or implicit";
      return false;
    }
    setBoxSmtpTls(record, *tls);
  }
  if (smtp.user) {
    const std::optional<std::string> user = boxText(*smtp.user, kMaxBoxText);
    if (!user) {
      complaint = "--smtp-user may have at most " + std::to_string(kMaxBoxText) + " characters";
      return false;
    }
    record.setText(*user, box_field::kSmtpUser);
  }
  if (smtp.keepSent) {
    const std::optional<int> days = parseDays(*smtp.keepSent);
    if (!days) {
      complaint = "--keep-sent must be 0 (delete sent mail at once) to " +
                  std::to_string(kMaxSentKeepDays) + " days";
      return false;
    }
    record.setShort(static_cast<std::int16_t>(*days), box_field::kSentKeepDays);
  }
  // mayClear is true, so --smtp-pin none stores an empty pin.
  if (const std::optional<std::string> pin = readPin(smtp.trust, true, complaint, "smtp-")) {
    record.setText(*pin, box_field::kSmtpPin);
  } else if (!complaint.empty()) {
    return false;
  }
  // Only a password actually read is stored; runAdd's scratch call passes nullopt.
  if (password) record.setText(*password, box_field::kSmtpPassword);
  return true;
}

// The password of --smtp-password-stdin (the next line of stdin), or
// nullopt: none asked for, or a complaint in complaint.
std::optional<std::string> readSmtpPassword(const SmtpArguments& smtp, std::string& complaint) {
  if (!smtp.passwordFromStdin) return std::nullopt;
  PasswordArguments password;
  // Going through readPassword applies the same length rule. ask is false, so there is never a
  // prompt.
  password.fromStdin = true;
  // Both callers read the POP3 password first, so with both stdin flags the first line of stdin is
  // the POP3 password and the next is the SMTP one.
  std::optional<std::string> text = readPassword(password, false, complaint);
  if (!text) complaint = "--smtp-password-stdin: " + complaint;
  return text;
}

// Only TLS none sends the password in clear text; say so when it leaves the machine.
void warnSmtpClearText(const RecordFile& record) {
  const std::string host = record.getText(box_field::kSmtpHost);
  if (boxSmtpTls(record) == PopTls::None && !isLoopbackHost(host)) {
    std::cerr << "qgctl: warning: --smtp-tls none sends the password to " << host
              << " in clear text\n";
  }
}

int runAdd(const CommandContext& context, const AddArguments& arguments) {
  NewBoxOptions options;
  const auto server = parseServer(arguments.pop3);
  if (!server) return usage("--pop3 must be HOST or HOST:PORT with a port from 1 to 65535");
  options.pop3Host = boxText(server->first, kMaxBoxText);
  options.pop3Port = server->second;
  options.user = boxText(arguments.user, kMaxBoxText);
  if (!options.pop3Host || !options.user) {
    return usage("--pop3 host and --user may have at most " + std::to_string(kMaxBoxText) +
                 " characters");
  }
  // An empty --tls leaves options.tls at its default for createBox.
  if (!arguments.tls.empty()) {
    options.tls = parsePopTls(arguments.tls);
    if (!options.tls) return usage(tlsRule());
  }
  std::string complaint;
  // mayClear is false here. nullopt with an empty complaint means neither --pin nor --trust-cert
  // was given.
  const std::optional<std::string> pin = readPin(arguments.trust, false, complaint);
  if (!complaint.empty()) return usage(complaint);
  if (!arguments.interval.empty()) {
    options.interval = parseInterval(arguments.interval);
    if (!options.interval) {
      return usage("--interval must be 0 (no timed checks) to " + std::to_string(kMaxInterval) +
                   " minutes");
    }
  }
  options.checkAtStart = !arguments.noCheckAtStart;
  const std::string profile =
      arguments.profile.empty() ? std::string(kDefaultProfile) : arguments.profile;
  options.profile = boxText(profile, kMaxBoxText);
  if (!options.profile) {
    return usage("--profile may have at most " + std::to_string(kMaxBoxText) + " characters");
  }

  // The setup would quietly use placeholders for a bad address; a command
  // line refuses it instead, so a typing error does not become a box.
  std::string address = arguments.address;
  // Checked before the home is opened, so a bad address creates nothing at all.
  if (!isValidMailbox(address)) {
    return complain("'" + arguments.address +
                        "' is not a valid mail address (local part, '@', domain; at most " +
                        std::to_string(kMaxMailbox) + " characters)",
                    kExitFailure);
  }

  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // A negative result is a failure. The profiles are made before the name check below, because a
  // fresh home would otherwise have no names to match.
  if (ensureBuiltinProfiles(*home) < 0) {
    return complain("cannot create the built-in profiles in " + *home, kExitFailure);
  }
  // The same comparison a box's validity check makes.
  const std::vector<std::string> names = loadProfileNames(*home);
  // With case ignored, "demo" matches a stored "Demo"; the error quotes the name as it was typed.
  if (std::none_of(names.begin(), names.end(), [&](const std::string& name) {
        return sameTextIgnoringCase(name, *options.profile);
      })) {
    return complain("no profile named '" + profile + "' (see qgctl profile list)", kExitFailure);
  }

  // A scratch record: applySmtp runs here only to check the SMTP options before the password
  // prompt, and its changes are thrown away.
  RecordFile smtpCheck;
  if (!applySmtp(arguments.smtp, std::nullopt, smtpCheck, complaint)) return usage(complaint);

  // Asked for last: a mistake in the other values costs no typing.
  options.password = readPassword(arguments.password, true, complaint);
  if (!options.password) return usage(complaint);
  // readPassword leaves complaint empty on success, so a non-empty complaint after this call comes
  // from the SMTP password.
  const std::optional<std::string> smtpPassword = readSmtpPassword(arguments.smtp, complaint);
  if (!complaint.empty()) return usage(complaint);

  // createBox gives the new box number or one of the kBox codes handled below. Any other value is
  // taken as the number.
  const int number = createBox(*home, address, options);
  switch (number) {
    case kBoxDuplicateAddress:
      return complain("a box for " + address + " already exists", kExitFailure);
    case kBoxNoFreeNumber:
      return complain("no free box number from 1 to " + std::to_string(kMaxNewBoxNumber),
                      kExitFailure);
    case kBoxCannotCreate:
      return complain("cannot create the box folders or box.log in " + *home, kExitFailure);
    default:
      break;
  }
  RecordFile record;
  // The SMTP options were already checked on smtpCheck, so applySmtp's result is not looked at
  // here.
  if (loadBox(*home, number, record)) {
    if (pin) record.setText(*pin, box_field::kPop3Pin);
    applySmtp(arguments.smtp, smtpPassword, record, complaint);
    if (!saveBoxRecord(record)) return complain("cannot write the box's box.log", kExitFailure);
    warnClearText(record);
    warnSmtpClearText(record);
  }
  // Only the number goes to stdout; the clear-text warnings above go to stderr.
  std::cout << number << std::endl;
  return kExitOk;
}

int runSet(const CommandContext& context, const SetArguments& arguments) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  RecordFile record;
  // Numbers below 1 are refused without touching the disk.
  if (arguments.number < 1 || !loadBox(*home, arguments.number, record)) {
    return complain("no box " + std::to_string(arguments.number) + " (see qgctl box list)",
                    kExitFailure);
  }
  // Returns usage's exit code, so each length check can return it directly.
  const auto tooLong = [](const char* option) {
    return usage(std::string(option) + " may have at most " + std::to_string(kMaxBoxText) +
                 " characters");
  };
  if (arguments.host) {
    const std::optional<std::string> host = boxText(*arguments.host, kMaxBoxText);
    if (!host) return tooLong("--host");
    // A host that converts to an empty text is refused. An empty --user is stored as given.
    if (host->empty()) return usage("--host must not be empty");
    record.setText(*host, box_field::kPop3Host);
  }
  if (arguments.port) {
    const std::optional<std::uint16_t> port = parsePort(*arguments.port);
    if (!port) return usage("--port must be from 1 to 65535");
    setBoxPop3Port(record, *port);
  }
  if (arguments.user) {
    const std::optional<std::string> user = boxText(*arguments.user, kMaxBoxText);
    if (!user) return tooLong("--user");
    record.setText(*user, box_field::kUser);
  }
  if (arguments.interval) {
    const std::optional<int> interval = parseInterval(*arguments.interval);
    if (!interval) {
      return usage("--interval must be 0 (no timed checks) to " + std::to_string(kMaxInterval) +
                   " minutes");
    }
    // parseInterval has already bounded the value to 0..kMaxInterval before the int16 cast.
    record.setShort(static_cast<std::int16_t>(*interval), box_field::kInterval);
  }
  if (arguments.enabled) {
    if (*arguments.enabled != "yes" && *arguments.enabled != "no") {
      return usage("--enabled must be yes or no");
    }
    record.setFlag(*arguments.enabled == "yes", box_field::kEnabled);
  }
  if (arguments.tls) {
    const std::optional<PopTls> tls = parsePopTls(*arguments.tls);
    if (!tls) return usage(tlsRule());
    setBoxPopTls(record, *tls);
  }
  std::string complaint;
  // mayClear is true, so --pin none stores an empty pin.
  if (const std::optional<std::string> pin = readPin(arguments.trust, true, complaint)) {
    record.setText(*pin, box_field::kPop3Pin);
  } else if (!complaint.empty()) {
    return usage(complaint);
  }
  if (arguments.profile) {
    const std::optional<std::string> profile = boxText(*arguments.profile, kMaxBoxText);
    if (!profile) return tooLong("--profile");
    // Unlike add, set does not create the built-in profiles first, so the name must already be
    // listed in this home.
    const std::vector<std::string> names = loadProfileNames(*home);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) {
          return sameTextIgnoringCase(name, *profile);
        })) {
      return complain("no profile named '" + *arguments.profile + "' (see qgctl profile list)",
                      kExitFailure);
    }
    // The name is stored as typed, not in the spelling of the profile it matched.
    record.setText(*profile, box_field::kProfile);
  }
  // ask comes from --ask-password. Without it and without the other two options, the password
  // stays as it is.
  if (const std::optional<std::string> password =
          readPassword(arguments.password, arguments.password.ask, complaint)) {
    record.setText(*password, box_field::kPassword);
  } else if (!complaint.empty()) {
    return usage(complaint);
  }
  // Read after the POP3 password, in the same order as add, so with both stdin flags the lines are
  // taken in that order.
  const std::optional<std::string> smtpPassword = readSmtpPassword(arguments.smtp, complaint);
  if (!complaint.empty()) return usage(complaint);
  // Unlike add, the options go straight into the loaded record. A failure returns before
  // saveBoxRecord, so the changes made in memory are dropped and nothing is written.
  if (!applySmtp(arguments.smtp, smtpPassword, record, complaint)) return usage(complaint);
  if (!saveBoxRecord(record)) return complain("cannot write the box's box.log", kExitFailure);
  // Warns only when this command changed the TLS mode or host. It checks the record as saved, so
  // --host alone still warns when the stored mode is none.
  if (arguments.tls || arguments.host) warnClearText(record);
  if (arguments.smtp.tls || arguments.smtp.server) warnSmtpClearText(record);
  return kExitOk;
}

// Why the agent skips a box with this check result; null for a valid box.
nlohmann::ordered_json problemText(BoxCheck check) {
  // nullptr becomes JSON null in the list's "problem" field.
  if (check == BoxCheck::Valid) return nullptr;
  return boxCheckText(check);
}

// Messages in OUT/folder (sent or failed).
int countOutFolder(const std::string& boxDir, std::string_view folder) {
  // Only names ending in ".msg" are counted; other files in the folder are left out.
  std::vector<std::string> names;
  platform::listFileNames(boxDir + "/" + std::string(kOutFolder) + "/" + std::string(folder),
                          names);
  return static_cast<int>(std::count_if(
      names.begin(), names.end(), [](const std::string& name) { return name.ends_with(".msg"); }));
}

// Slot files "%08d.<state>" of TMP by state, in lookup order.
nlohmann::ordered_json slotCounts(const std::string& boxDir) {
  // counts[i] belongs to kSlotLookupOrder[i], the same order used to build the JSON below.
  std::array<int, kSlotLookupOrder.size()> counts{};
  std::vector<std::string> names;
  platform::listFileNames(boxDir + "/" + std::string(kTmpFolder), names);
  constexpr std::size_t kDigits = 8;
  for (const std::string_view name : names) {
    // For a name "00000012.X", X is compared with every state name. Names with nothing after the
    // dot, or a non-digit in the first eight places, are skipped.
    if (name.size() <= kDigits + 1 || name[kDigits] != '.') continue;
    if (!std::all_of(name.begin(), name.begin() + kDigits,
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string_view extension = name.substr(kDigits + 1);
    for (std::size_t i = 0; i < kSlotLookupOrder.size(); ++i) {
      if (extension == slotStateName(kSlotLookupOrder[i])) ++counts[i];
    }
  }
  // Every state appears, with 0 when none was found, so every box's "slots" object has the same
  // keys.
  nlohmann::ordered_json slots = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kSlotLookupOrder.size(); ++i) {
    slots[std::string(slotStateName(kSlotLookupOrder[i]))] = counts[i];
  }
  return slots;
}

int runList(const CommandContext& context) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  // nullopt means the home could not be read. An empty list prints nothing and still succeeds.
  const std::optional<std::vector<int>> numbers = boxNumbersIn(*home);
  if (!numbers) return complain("cannot read " + *home, kExitFailure);
  const std::vector<std::string> profiles = loadProfileNames(*home);

  std::string out;
  // One record is reused across the boxes. checkBox fills it for each number, and its fields are
  // printed even for an invalid box.
  RecordFile record;
  for (const int n : *numbers) {
    const BoxCheck check = checkBox(*home, n, record, profiles);
    const std::string boxDir = boxDirectory(*home, n);
    const BoxMailCounts mail = countBoxMail(boxDir);
    nlohmann::ordered_json line;
    line["number"] = n;
    // Record texts are Windows-1251 and are converted to UTF-8 for the JSON.
    line["address"] = windows1251ToUtf8(record.getText(box_field::kAddress));
    line["valid"] = check == BoxCheck::Valid;
    line["problem"] = problemText(check);
    line["host"] = windows1251ToUtf8(record.getText(box_field::kPop3Host));
    line["port"] = boxPop3Port(record);
    const std::optional<PopTls> tls = boxPopTls(record);
    // A TLS value the record cannot map to a mode shows as "unknown".
    line["tls"] = tls ? std::string(popTlsName(*tls)) : std::string("unknown");
    line["pinned"] = !record.getText(box_field::kPop3Pin).empty();
    line["lastCheck"] = lastCheckJson(boxDir);
    nlohmann::ordered_json smtp;
    smtp["host"] = windows1251ToUtf8(record.getText(box_field::kSmtpHost));
    smtp["port"] = boxSmtpPort(record);
    const std::optional<PopTls> smtpTls = boxSmtpTls(record);
    smtp["tls"] = smtpTls ? std::string(popTlsName(*smtpTls)) : std::string("unknown");
    smtp["pinned"] = !record.getText(box_field::kSmtpPin).empty();
    smtp["user"] = windows1251ToUtf8(boxSmtpUser(record));
    smtp["keepSentDays"] = boxSentKeepDays(record);
    line["smtp"] = smtp;
    line["lastSend"] = lastSendJson(boxDir);
    line["in"] = mail.in;
    line["out"] = mail.out;
    line["failed"] = countOutFolder(boxDir, kOutFailedFolder);
    line["sent"] = countOutFolder(boxDir, kOutSentFolder);
    line["slots"] = slotCounts(boxDir);
    // All lines are built first and then written in one output with a single flush.
    out += jsonLine(line);
    out += '\n';
  }
  std::cout << out << std::flush;
  return kExitOk;
}

// Shared by add and set, so both take the same outgoing-mail options, each writing into its own
// command's SmtpArguments.
void addSmtpOptions(CLI::App* command, SmtpArguments& smtp) {
  command
      ->add_option("--smtp", smtp.server,
                   "Outgoing-mail server the box's OUT mail is sent to (port 25 by default; "
                   "587 for submission, 465 for implicit TLS)")
      ->type_name("HOST[:PORT]");
  command
      ->add_option("--smtp-tls", smtp.tls,
                   "TLS to the outgoing-mail server: none, starttls or implicit (default: "
                   "implicit for port 465, starttls otherwise)")
      ->type_name("MODE");
  command
      ->add_option("--smtp-trust-cert", smtp.trust.certificateFile,
                   "Trust exactly this outgoing-mail server certificate (PEM file), e.g. a "
                   "self-signed one")
      ->type_name("FILE");
  command
      ->add_option("--smtp-pin", smtp.trust.pin,
                   "Trust exactly the outgoing-mail server certificate with this SHA-256 "
                   "fingerprint; none: the CA store decides again")
      ->type_name("SHA256|none");
  command->add_option("--smtp-user", smtp.user,
                      "User name on the outgoing-mail server (default: the POP3 user name)");
  command->add_flag("--smtp-password-stdin", smtp.passwordFromStdin,
                    "Read the outgoing-mail server's password from the next line of stdin "
                    "(default: the POP3 password)");
  command
      ->add_option("--keep-sent", smtp.keepSent,
                   "Days sent mail is kept in OUT/sent, 0 to delete it at once (default " +
                       std::to_string(kDefaultSentKeepDays) + ")")
      ->type_name("DAYS");
}

}  // namespace

// Only registers the commands. Nothing runs until CLI11 parses and calls a callback, so context
// must outlive the parse.
void addBoxCommands(CLI::App& app, CommandContext& context) {
  CLI::App* box =
      app.add_subcommand("box", "Add a mail box, change its settings or list the boxes");
  // Exactly one of add, set and list must be given.
  box->require_subcommand(1);
  // Held in shared_ptrs that the callbacks capture, so the structs CLI11 writes into outlive this
  // function.
  auto arguments = std::make_shared<AddArguments>();

  CLI::App* add = box->add_subcommand(
      "add",
      "Create a box as the setup does and print its number; makes sure the built-in "
      "profiles exist");
  add->add_option("ADDRESS", arguments->address, "The box's mail address")->required();
  add->add_option("--pop3", arguments->pop3, "POP3 server of the box (port 110 by default)")
      ->type_name("HOST[:PORT]")
      ->required();
  add->add_option("--user", arguments->user, "User name on the POP3 server")->required();
  // --password and --password-stdin are not made exclusive here; readPassword refuses the two
  // together.
  add->add_option("--password", arguments->password.password,
                  "Password on the POP3 server (shows in the process list: for scripts; "
                  "without it and --password-stdin the password is asked for)");
  add->add_flag("--password-stdin", arguments->password.fromStdin,
                "Read the password from the first line of stdin");
  add->add_option("--tls", arguments->tls,
                  "TLS to the POP3 server: none (clear text), starttls or implicit (default: "
                  "implicit for port 995, starttls otherwise)")
      ->type_name("MODE");
  add->add_option("--trust-cert", arguments->trust.certificateFile,
                  "Trust exactly this server certificate (PEM file), e.g. a self-signed one")
      ->type_name("FILE");
  add->add_option("--pin", arguments->trust.pin,
                  "Trust exactly the server certificate with this SHA-256 fingerprint")
      ->type_name("SHA256");
  add->add_option("--profile", arguments->profile,
                  "Filter profile of the box (\"" + std::string(kDefaultProfile) + "\" by default)")
      ->type_name("NAME");
  add->add_option(
         "--interval", arguments->interval,
         "Minutes between checks, 0 for none (" + std::to_string(kDefaultInterval) + " by default)")
      ->type_name("MIN");
  add->add_flag("--no-check-at-start", arguments->noCheckAtStart,
                "Do not check the box when the agent starts");
  addSmtpOptions(add, arguments->smtp);
  // A CLI11 callback returns nothing, so the exit code is left in context for the caller.
  add->callback([arguments, &context] { context.exitCode = runAdd(context, *arguments); });

  auto set = std::make_shared<SetArguments>();
  CLI::App* change = box->add_subcommand(
      "set", "Change the server settings of box N; values not given stay as they are");
  change->add_option("N", set->number, "The box's number (see box list)")->required();
  change->add_option("--host", set->host, "POP3 server host name")->type_name("HOST");
  change->add_option("--port", set->port, "POP3 server port, 1 to 65535")->type_name("PORT");
  change->add_option("--user", set->user, "User name on the POP3 server");
  change->add_option("--password", set->password.password,
                     "Password (shows in the process list: for scripts)");
  change->add_flag("--password-stdin", set->password.fromStdin,
                   "Read the password from the first line of stdin");
  // Only set has --ask-password; add always asks when no password option is given.
  change->add_flag("--ask-password", set->password.ask, "Ask for the password on the terminal");
  change->add_option("--interval", set->interval, "Minutes between checks, 0 for none")
      ->type_name("MIN");
  change->add_option("--profile", set->profile, "Filter profile of the box")->type_name("NAME");
  change->add_option("--enabled", set->enabled, "Whether the agent checks the box")
      ->type_name("yes|no");
  change->add_option("--tls", set->tls, "TLS to the POP3 server: none, starttls or implicit")
      ->type_name("MODE");
  change
      ->add_option("--trust-cert", set->trust.certificateFile,
                   "Trust exactly this server certificate (PEM file)")
      ->type_name("FILE");
  change
      ->add_option("--pin", set->trust.pin,
                   "Trust exactly the certificate with this SHA-256 fingerprint; none: "
                   "the CA store decides again")
      ->type_name("SHA256|none");
  addSmtpOptions(change, set->smtp);
  change->callback([set, &context] { context.exitCode = runSet(context, *set); });

  CLI::App* list = box->add_subcommand(
      "list",
      "One JSON object per box: number, address, valid and why not, server, TLS, the last "
      "check's result, mail counts");
  list->callback([&context] { context.exitCode = runList(context); });
}

}  // namespace qg::qgctl
