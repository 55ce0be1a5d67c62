/*
 * Backs the "list" command, which prints, adds to, removes from and imports into the filter lists
 * kept as files in the home folder. Each subcommand checks its arguments, finds the home folder
 * and then works on one list file. Dump and most additions read the stored payload and report a
 * damaged file rather than replace it. Address additions, removals and imports do their read,
 * change and write inside one scrambledUpdate or addKnownSender call, because the running agent
 * also writes to the address list. Entries are printed as one JSON line each through the entryJson
 * overloads, with stored text converted between Windows-1251 and UTF-8.
 */
#include "app/qgctl/list_command.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "engine/address_import.h"
#include "engine/dnsbl_records.h"
#include "engine/filter_lists.h"
#include "engine/known_senders.h"
#include "engine/list_edit.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "engine/scrambled_file.h"
#include "text/charsets.h"

namespace qg::qgctl {

namespace {

struct ListKind {
  std::string_view name;
  std::string_view file;
};
// Each kind pairs the name used on the command line and in messages with the list's file name
// under the home folder.
constexpr ListKind kAddresses{"addresses", kAddressListFile};
constexpr ListKind kExpressions{"expressions", kExpressionListFile};
constexpr ListKind kZones{"zones", kCountryZoneListFile};
constexpr ListKind kDomains{"domains", kDomainListFile};
constexpr ListKind kIpCountries{"ip-countries", kIpCountryListFile};

// The import file is read up to this size.
constexpr std::size_t kImportFileLimit = 64u << 20;

// One struct serves every "add" subcommand. text holds ADDRESS, TEXT, CODE or DOMAIN, depending on
// which subcommand runs. ip-countries uses first, last and code instead.
struct AddArguments {
  std::string text;  // address, expression, code or domain
  std::string name;
  std::string field;
  // --weight is checked to be 0 to 255, so the later casts to std::uint8_t keep the value.
  int weight = 1;
  bool black = false;
  std::string first;
  std::string last;
  std::string code;
};

// A colour other than white or black prints as its number, for example 7 prints as "7".
std::string colourText(std::uint8_t colour) {
  if (colour == list_colour::kWhite) return "white";
  if (colour == list_colour::kBlack) return "black";
  return std::to_string(colour);
}

std::uint8_t colourOf(bool black) {
  return black ? list_colour::kBlack : list_colour::kWhite;
}

nlohmann::ordered_json entryJson(const AddressEntry& entry) {
  nlohmann::ordered_json json;
  json["colour"] = colourText(entry.colour);
  json["origin"] = entry.origin;
  json["name"] = windows1251ToUtf8(entry.name);
  json["address"] = windows1251ToUtf8(entry.address);
  return json;
}

nlohmann::ordered_json entryJson(const ExpressionEntry& entry) {
  nlohmann::ordered_json json;
  json["colour"] = colourText(entry.colour);
  json["field"] = entry.field;
  // An out-of-range field byte read from the file gets an empty name and is never used to index
  // past kExpressionFieldNames.
  json["fieldName"] = entry.field < kExpressionFieldCount
                          ? std::string(kExpressionFieldNames[entry.field])
                          : std::string();
  json["text"] = windows1251ToUtf8(entry.text);
  json["weight"] = entry.weight;
  return json;
}

nlohmann::ordered_json entryJson(const ZoneEntry& entry) {
  nlohmann::ordered_json json;
  json["colour"] = colourText(entry.colour);
  json["code"] = windows1251ToUtf8(entry.codeText());
  json["weight"] = entry.weight;
  return json;
}

nlohmann::ordered_json entryJson(const DomainEntry& entry) {
  nlohmann::ordered_json json;
  json["colour"] = colourText(entry.colour);
  json["domain"] = windows1251ToUtf8(entry.text);
  return json;
}

// Ranges carry no colour, so their JSON has none.
nlohmann::ordered_json entryJson(const IpCountryRange& range) {
  nlohmann::ordered_json json;
  json["first"] = ipv4Text(range.first);
  json["last"] = ipv4Text(range.last);
  json["code"] = windows1251ToUtf8(range.codeText());
  return json;
}

// Names the list file that does not read and why (locked, damaged: how).
int complainDamaged(const std::string& home, const ListKind& kind) {
  const std::string path = home + "/" + std::string(kind.file);
  std::string problem = recordFileProblem(path, kListFileKey);
  // When recordFileProblem finds nothing wrong with the file, the remaining cause is a payload
  // shorter than its count field.
  if (problem.empty()) problem = "damaged (too short to hold its count)";
  return complain(path + ": " + problem + ", left as it is", kExitFailure);
}

// The stored payload of a list; a missing file is the empty list. nullopt,
// after one line on stderr, for a damaged file: the tool never replaces one.
std::optional<std::vector<std::uint8_t>> storedList(const std::string& home, const ListKind& kind) {
  auto payload = listForAddition(home, kind.file);
  // complainDamaged's exit code is dropped here; callers turn nullopt into kExitFailure
  // themselves.
  if (!payload) complainDamaged(home, kind);
  return payload;
}

template <typename Entry>
int runDump(const CommandContext& context, const ListKind& kind) {
  // false here, while every command that writes passes true.
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  const auto payload = storedList(*home, kind);
  if (!payload) return kExitFailure;
  LinePrinter out;
  // Entries are printed in stored order, so a line's position is the index that "list remove"
  // takes.
  for (const Entry& entry : decodeList<Entry>(*payload)) out.add(jsonLine(entryJson(entry)));
  return kExitOk;
}

// Adds entry unless isSame finds it listed already; prints it as dump does.
template <typename Entry, typename Same>
int addEntry(const CommandContext& context, const ListKind& kind, const Entry& entry, Same isSame) {
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // When the result is AlreadyListed, addListEntry fills this with the matching entry, so its
  // colour can be named in the message.
  Entry listed;
  switch (addListEntry(*home, kind.file, entry, isSame, &listed)) {
    case ListAddition::Added:
      std::cout << jsonLine(entryJson(entry)) << std::endl;
      return kExitOk;
    case ListAddition::AlreadyListed:
      return complain(
          "already in the " + std::string(kind.name) + " list (" + colourText(listed.colour) + ")",
          kExitFailure);
    case ListAddition::Damaged:
      return complainDamaged(*home, kind);
    case ListAddition::WriteFailed:
      // A write failure, like any value not handled above, falls through to the common message
      // after the switch.
      break;
  }
  return complain("cannot write " + std::string(kind.file) + " in " + *home, kExitFailure);
}

int usage(const std::string& message) {
  return complain(message, kExitUsage);
}

// A command-line text as the list stores it, or nullopt when it is empty or
// longer than limit.
std::optional<std::string> listText(const std::string& utf8, std::size_t limit) {
  // The text is converted first, so limit counts Windows-1251 bytes, one per character, rather
  // than UTF-8 bytes.
  std::string text = utf8ToWindows1251(utf8);
  if (text.empty() || text.size() > limit) return std::nullopt;
  return text;
}

// Two ASCII letters, upper-cased.
std::optional<std::array<char, 2>> countryCode(std::string_view text) {
  // Only ASCII letters pass this check, so upperCase1251 only ever upper-cases A to Z; "de"
  // becomes {'D', 'E'}.
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (text.size() != 2 || !letter(text[0]) || !letter(text[1])) return std::nullopt;
  return std::array<char, 2>{static_cast<char>(upperCase1251(static_cast<std::uint8_t>(text[0]))),
                             static_cast<char>(upperCase1251(static_cast<std::uint8_t>(text[1])))};
}

std::optional<std::uint8_t> fieldIndex(const std::string& text) {
  for (std::size_t i = 0; i < kExpressionFieldCount; ++i) {
    // A field is accepted by its decimal index or, ignoring case, by its name; the first index
    // that matches wins.
    if (text == std::to_string(i) || sameTextIgnoringCase(text, kExpressionFieldNames[i])) {
      return static_cast<std::uint8_t>(i);
    }
  }
  return std::nullopt;
}

int runAddAddress(const CommandContext& context, const AddArguments& arguments) {
  std::string address = utf8ToWindows1251(arguments.text);
  // The mailbox is checked in the stored encoding, as the list will hold it.
  if (!isValidMailbox(address)) {
    return usage("'" + arguments.text + "' is not a valid mail address");
  }
  // The list file keeps an address in a field of this size; a longer one
  // would be cut and then match another sender.
  if (address.size() > AddressEntry::kAddressMax) {
    return usage("'" + arguments.text + "' has " + std::to_string(address.size()) +
                 " characters; a list entry holds at most " +
                 std::to_string(AddressEntry::kAddressMax));
  }
  const std::string name = utf8ToWindows1251(arguments.name);
  if (name.size() > AddressEntry::kNameMax) {
    return usage("--name may have at most " + std::to_string(AddressEntry::kNameMax) +
                 " characters");
  }
  AddressEntry entry;
  entry.colour = colourOf(arguments.black);
  entry.name = name;
  entry.address = address;
  // The home folder is looked up only after every argument check, so bad input ends with the usage
  // code before home is touched.
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // The running agent learns into the same file: the addition is made on
  // the file as it stands, within one hold.
  const SenderEditResult result = addKnownSender(*home, entry);
  switch (result.outcome) {
    case SenderEdit::Added:
      std::cout << jsonLine(entryJson(entry)) << std::endl;
      return kExitOk;
    case SenderEdit::AlreadyListed:
      return complain("already in the " + std::string(kAddresses.name) + " list (" +
                          colourText(result.listed.colour) + ")",
                      kExitFailure);
    case SenderEdit::Damaged:
      return complainDamaged(*home, kAddresses);
    // Every other outcome is reported as a failed write.
    default:
      break;
  }
  return complain("cannot write " + std::string(kAddresses.file) + " in " + *home, kExitFailure);
}

int runAddExpression(const CommandContext& context, const AddArguments& arguments) {
  const auto text = listText(arguments.text, ExpressionEntry::kTextMax);
  if (!text) {
    return usage("TEXT must have 1 to " + std::to_string(ExpressionEntry::kTextMax) +
                 " characters");
  }
  const auto field = fieldIndex(arguments.field);
  if (!field) return usage("--field must be 0 to 9 or a field name such as Subject or Body");
  ExpressionEntry entry;
  entry.colour = colourOf(arguments.black);
  entry.field = *field;
  entry.text = *text;
  entry.weight = static_cast<std::uint8_t>(arguments.weight);
  // Whether an expression is already listed is left to sameListedExpression. The lambda holds
  // entry by reference, which is valid because addEntry calls it before returning.
  return addEntry(context, kExpressions, entry, [&](const ExpressionEntry& listed) {
    return sameListedExpression(listed, entry);
  });
}

int runAddZone(const CommandContext& context, const AddArguments& arguments) {
  const auto code = countryCode(arguments.text);
  if (!code) return usage("CODE must be two letters");
  ZoneEntry entry;
  entry.colour = colourOf(arguments.black);
  entry.code = *code;
  entry.weight = static_cast<std::uint8_t>(arguments.weight);
  return addEntry(context, kZones, entry,
                  [&](const ZoneEntry& listed) { return listed.code == entry.code; });
}

int runAddDomain(const CommandContext& context, const AddArguments& arguments) {
  const auto text = listText(arguments.text, DomainEntry::kTextMax);
  if (!text) {
    return usage("DOMAIN must have 1 to " + std::to_string(DomainEntry::kTextMax) + " characters");
  }
  DomainEntry entry;
  entry.colour = colourOf(arguments.black);
  entry.text = *text;
  return addEntry(context, kDomains, entry, [&](const DomainEntry& listed) {
    // Domains count as the same when they differ only in case.
    return sameTextIgnoringCase(listed.text, entry.text);
  });
}

// Ranges are kept in ascending order of their first address, so the new
// one is inserted in its place rather than appended.
int runAddIpCountry(const CommandContext& context, const AddArguments& arguments) {
  const auto first = parseIpv4(arguments.first);
  const auto last = parseIpv4(arguments.last);
  const auto code = countryCode(arguments.code);
  // The order is checked on the parsed numbers; FIRST equal to LAST gives a range of one address.
  if (!first || !last || *first > *last) {
    return usage("FIRST and LAST must be dotted IPv4 addresses with FIRST not above LAST");
  }
  if (!code) return usage("CODE must be two letters");
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // This is a plain read, insert and save with no duplicate check, so overlapping or repeated
  // ranges are stored as given.
  const auto payload = storedList(*home, kIpCountries);
  if (!payload) return kExitFailure;
  std::vector<IpCountryRange> ranges = decodeList<IpCountryRange>(*payload);
  const IpCountryRange range{*first, *last, *code};
  // upper_bound places the new range after every range with the same first address. For first
  // addresses 10, 20, 20 and 30, a new 20 goes between the second 20 and 30.
  const auto at = std::upper_bound(
      ranges.begin(), ranges.end(), range.first,
      [](Ipv4Number value, const IpCountryRange& listed) { return value < listed.first; });
  ranges.insert(at, range);
  if (!saveListPayload(*home, kIpCountries.file, encodeList<IpCountryRange>(ranges))) {
    return complain("cannot write " + std::string(kIpCountries.file) + " in " + *home,
                    kExitFailure);
  }
  std::cout << jsonLine(entryJson(range)) << std::endl;
  return kExitOk;
}

int runImport(const CommandContext& context, const std::string& path, bool black) {
  // The input file is read before the home folder is looked up, so an unreadable file fails
  // without touching the lists.
  const std::optional<std::string> bytes = readInputFile(path, kImportFileLimit);
  if (!bytes) return complain("cannot read " + path, kExitFailure);
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // Read, extended and written within one hold: the running agent learns
  // into the same file.
  std::string out;
  bool shortPayload = false;
  std::optional<std::size_t> stoppedAtLine;
  bool added = false;
  const ScrambledUpdate update =
      scrambledUpdate(*home, std::string(kAddresses.file), kListFileKey,
                      [&](std::vector<std::uint8_t>& payload, bool present) {
                        // A missing list starts as a zeroed count field, that is an empty list.
                        if (!present) payload.assign(kListCountBytes, 0);
                        // Too short to hold its count: the tool never replaces a damaged list.
                        if (payload.size() < kListCountBytes) {
                          shortPayload = true;
                          return false;
                        }
                        // The output is rebuilt on every call, so it holds only the entries this
                        // call of the callback added.
                        out.clear();
                        std::vector<AddressEntry> list = decodeList<AddressEntry>(payload);
                        // importAddressList appends to list, so the entries from index before
                        // onward are the new ones.
                        const std::size_t before = list.size();
                        const AddressImportResult result =
                            importAddressList(utf8ToWindows1251(*bytes), colourOf(black), list);
                        stoppedAtLine = result.stoppedAtLine;
                        added = result.added != 0;
                        // One copy of the payload for all new records.
                        const std::span<const AddressEntry> newEntries(
                            list.begin() + static_cast<std::ptrdiff_t>(before), list.end());
                        // Only the new records are appended to the payload; the records that were
                        // there stay as they were read.
                        appendListRecords(payload, newEntries);
                        for (const AddressEntry& entry : newEntries) {
                          out += jsonLine(entryJson(entry));
                          out += '\n';
                        }
                        // An import that adds nothing returns false, as the short-payload path
                        // does.
                        return added;
                      });
  // Damage is reported before the import-stopped notice, and takes over from it.
  if (update == ScrambledUpdate::Damaged || shortPayload) {
    return complainDamaged(*home, kAddresses);
  }
  if (stoppedAtLine) {
    // The notice only warns: its return value is dropped, and the addresses on earlier lines still
    // count.
    complain(path + ": import stopped at line " + std::to_string(*stoppedAtLine) +
                 " (a control character)",
             kExitOk);
  }
  if (update == ScrambledUpdate::Failed) {
    return complain("cannot write " + std::string(kAddresses.file) + " in " + *home, kExitFailure);
  }
  // When nothing was added the command exits 0 and prints nothing.
  if (!added) return kExitOk;
  // The entries are printed only after the update did not fail, so each printed line was written
  // to the file.
  std::cout << out << std::flush;
  return kExitOk;
}

// Removes the entries at the given 0-based positions (as dump lists them);
// the others stay byte for byte.
int runRemove(const CommandContext& context, const ListKind& kind, std::size_t recordBytes,
              const std::vector<std::size_t>& indexes) {
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // Read, changed and written within one hold: the running agent learns
  // into the address list meanwhile.
  std::size_t count = 0;
  bool shortPayload = false;
  std::optional<std::size_t> missing;
  std::size_t removed = 0;
  const ScrambledUpdate update =
      scrambledUpdate(*home, std::string(kind.file), kListFileKey,
                      [&](std::vector<std::uint8_t>& payload, bool present) {
                        // A missing list has a zero count, so every given index fails the check
                        // below.
                        if (!present) payload.assign(kListCountBytes, 0);
                        // Too short to hold its count: the tool never replaces a damaged list.
                        if (payload.size() < kListCountBytes) {
                          shortPayload = true;
                          return false;
                        }
                        // The count is read from the payload using this kind's record size.
                        count = LogTable::fromBytes(payload, recordBytes).count();
                        missing.reset();
                        // Every index is checked before any record is removed, so one bad index
                        // leaves the whole list unchanged. For a three-entry list and indexes 1
                        // and 5, the error names entry 5.
                        for (const std::size_t index : indexes) {
                          if (index >= count) {
                            missing = index;
                            return false;
                          }
                        }
                        removed = removeListRecords(payload, recordBytes, indexes);
                        return present;
                      });
  // Damage is checked first, then a bad index (a usage error), then a failed write.
  if (update == ScrambledUpdate::Damaged || shortPayload) return complainDamaged(*home, kind);
  if (missing) {
    return usage("no entry " + std::to_string(*missing) + ": the " + std::string(kind.name) +
                 " list has " + std::to_string(count) + " (numbered from 0)");
  }
  if (update == ScrambledUpdate::Failed) {
    return complain("cannot write " + std::string(kind.file) + " in " + *home, kExitFailure);
  }
  // Prints removeListRecords' count of removed entries.
  std::cout << removed << std::endl;
  return kExitOk;
}

}  // namespace

void addListCommands(CLI::App& app, CommandContext& context) {
  CLI::App* group =
      app.add_subcommand("list", "Print, add to or import the filter lists of the home folder");
  group->require_subcommand(1);

  // Option values live in shared_ptrs captured by value, so they outlive this function and stay
  // valid until the callbacks run.
  auto kind = std::make_shared<std::string>();
  CLI::App* dump =
      group->add_subcommand("dump", "One JSON object per entry of the list, in stored order");
  dump->add_option("KIND", *kind, "addresses, expressions, zones, domains or ip-countries")
      ->required()
      ->check(CLI::IsMember({std::string(kAddresses.name), std::string(kExpressions.name),
                             std::string(kZones.name), std::string(kDomains.name),
                             std::string(kIpCountries.name)}));
  dump->callback([kind, &context] {
    // KIND is limited by IsMember, so exactly one of these branches matches.
    if (*kind == kAddresses.name) context.exitCode = runDump<AddressEntry>(context, kAddresses);
    if (*kind == kExpressions.name) {
      context.exitCode = runDump<ExpressionEntry>(context, kExpressions);
    }
    if (*kind == kZones.name) context.exitCode = runDump<ZoneEntry>(context, kZones);
    if (*kind == kDomains.name) context.exitCode = runDump<DomainEntry>(context, kDomains);
    if (*kind == kIpCountries.name) {
      context.exitCode = runDump<IpCountryRange>(context, kIpCountries);
    }
  });

  // A single struct for all "add" subcommands; only the fields of the subcommand that runs get
  // set.
  auto arguments = std::make_shared<AddArguments>();
  CLI::App* add = group->add_subcommand("add", "Add one entry to a list; prints it as dump does");
  add->require_subcommand(1);
  // These helpers run only while the options are being registered here, so capturing by reference
  // is enough. The options themselves bind to fields of the shared struct.
  const auto colourFlag = [&](CLI::App* command) {
    command->add_flag("--black", arguments->black, "A black entry (speaks against a message)");
  };
  const auto weightOption = [&](CLI::App* command) {
    command->add_option("--weight", arguments->weight, "Weight 0 to 255 (1 by default)")
        ->check(CLI::Range(0, 255));
  };

  CLI::App* address = add->add_subcommand("addresses", "A sender address");
  address->add_option("ADDRESS", arguments->text, "The address")->required();
  address->add_option("--name", arguments->name, "Display name (20 characters)");
  colourFlag(address);
  address->callback(
      [arguments, &context] { context.exitCode = runAddAddress(context, *arguments); });

  CLI::App* expression = add->add_subcommand("expressions", "An expression for a message field");
  expression->add_option("TEXT", arguments->text, "The expression (50 characters)")->required();
  expression
      ->add_option("--field", arguments->field, "Field index 0-9 or name (Subject, Body, ...)")
      ->required();
  weightOption(expression);
  colourFlag(expression);
  expression->callback(
      [arguments, &context] { context.exitCode = runAddExpression(context, *arguments); });

  CLI::App* zone = add->add_subcommand("zones", "A country of the Received hops");
  zone->add_option("CODE", arguments->text, "Two-letter country code")->required();
  weightOption(zone);
  colourFlag(zone);
  zone->callback([arguments, &context] { context.exitCode = runAddZone(context, *arguments); });

  CLI::App* domain = add->add_subcommand("domains", "A sender domain (matches as a suffix)");
  domain->add_option("DOMAIN", arguments->text, "The domain (30 characters)")->required();
  colourFlag(domain);
  domain->callback([arguments, &context] { context.exitCode = runAddDomain(context, *arguments); });

  CLI::App* range = add->add_subcommand("ip-countries", "An address range and its country");
  range->add_option("FIRST", arguments->first, "First address of the range")->required();
  range->add_option("LAST", arguments->last, "Last address of the range")->required();
  range->add_option("CODE", arguments->code, "Two-letter country code")->required();
  range->callback(
      [arguments, &context] { context.exitCode = runAddIpCountry(context, *arguments); });

  // ip-countries cannot be chosen here, so once the other three kinds are tested the last branch
  // is domains.
  auto removeKind = std::make_shared<std::string>();
  auto removeIndexes = std::make_shared<std::vector<std::size_t>>();
  CLI::App* remove = group->add_subcommand(
      "remove", "Remove entries by their position in dump order (from 0); prints how many");
  remove->add_option("KIND", *removeKind, "addresses, expressions, zones or domains")
      ->required()
      ->check(CLI::IsMember({std::string(kAddresses.name), std::string(kExpressions.name),
                             std::string(kZones.name), std::string(kDomains.name)}));
  // INDEX takes one or more positions, as dump numbers them.
  remove->add_option("INDEX", *removeIndexes, "Positions of the entries")->required();
  remove->callback([removeKind, removeIndexes, &context] {
    const std::string& kind = *removeKind;
    if (kind == kAddresses.name) {
      context.exitCode = runRemove(context, kAddresses, AddressEntry::kRecordBytes, *removeIndexes);
    } else if (kind == kExpressions.name) {
      context.exitCode =
          runRemove(context, kExpressions, ExpressionEntry::kRecordBytes, *removeIndexes);
    } else if (kind == kZones.name) {
      context.exitCode = runRemove(context, kZones, ZoneEntry::kRecordBytes, *removeIndexes);
    } else {
      context.exitCode = runRemove(context, kDomains, DomainEntry::kRecordBytes, *removeIndexes);
    }
  });

  // import keeps its own option values, apart from the "add" struct.
  auto importPath = std::make_shared<std::string>();
  auto importBlack = std::make_shared<bool>(false);
  CLI::App* import = group->add_subcommand(
      "import",
      "Add every valid address of a text file to the address list, named after the text before "
      "it on its line; prints the entries added");
  import->add_option("FILE", *importPath, "Text file (UTF-8)")->required();
  import->add_flag("--black", *importBlack, "Add the addresses as black entries");
  import->callback([importPath, importBlack, &context] {
    // The path and colour are read when the callback runs, after parsing has filled them.
    context.exitCode = runImport(context, *importPath, *importBlack);
});
}  // namespace qg::qgctl

}  // namespace qg::qgctl
