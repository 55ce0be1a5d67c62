/*
 * Manages the on-disk mail store: numbered BOX_ folders, each with a box record, IN and OUT
 * message folders, and a TMP folder of staging slots whose file suffix names the slot's state.
 * Path builders and name parsers map numbers to file names and back. Delivery lists IN, then
 * claims the lowest free number with a rename that will not replace an existing file. Box checks
 * load the record and test the enabled flag, the addresses, the password and the profile, reading
 * the profile names only when a box gets that far. Removal refuses a box whose folders still hold
 * messages or slots.
 */
#include "engine/mail_store.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>

#include "engine/file_primitives.h"
#include "engine/filter_profile.h"
#include "engine/mail_address.h"
#include "engine/outgoing_mail.h"
#include "platform/file.h"
#include "platform/file_listing.h"
#include "platform/folder_listing.h"
#include "text/charsets.h"

namespace qg {

namespace {

// Message and slot names begin with eight digits, as in "00000012.msg".
constexpr std::size_t kMessageDigits = 8;
constexpr std::string_view kMessageExtension = ".msg";
constexpr std::string_view kSlotMark = ".hd";

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string path = folder;
  path += '/';
  path += name;
  return path;
}

// The number written by exactly digits decimal digits at the start of text
// (text holds nothing else); -1 otherwise.
int digitsValue(std::string_view text, std::size_t digits) {
  // The length must match exactly and no sign is taken: "0012" with 4 digits gives 12, and "12"
  // with 4 gives -1.
  if (text.size() != digits) return -1;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool isMessageName(std::string_view name) {
  return name.ends_with(kMessageExtension);
}

// Matches "*.hd*": every staging state.
bool isSlotName(std::string_view name) {
  // Any name containing ".hd" matches, such as "00000003.hdr" or "00000003.hd~".
  return name.find(kSlotMark) != std::string_view::npos;
}

// Counts the names in folder that match; -1 when the folder exists but cannot
// be read. A missing folder holds nothing.
int countNames(const std::string& folder, bool (*matches)(std::string_view)) {
  std::vector<std::string> names;
  // A failed listing counts as -1 only when the folder is still there.
  if (!platform::listFileNames(folder, names)) return platform::isDirectory(folder) ? -1 : 0;
  return static_cast<int>(std::count_if(names.begin(), names.end(),
                                        [&](const std::string& name) { return matches(name); }));
}

bool isMessageOrSlotName(std::string_view name) {
  return isMessageName(name) || isSlotName(name);
}

// Field 16: addresses separated by ";". Empty parts (a trailing ";", or the
// whole field empty) are passed over rather than failing the box.
bool allAddressesValid(std::string_view list) {
  while (true) {
    const std::size_t end = list.find(';');
    // With no further ";", find gives npos and substr takes the rest of the list.
    std::string part(list.substr(0, end));
    trimAddressText(part);
    if (!part.empty() && !isValidMailbox(part)) return false;
    if (end == std::string_view::npos) return true;
    list.remove_prefix(end + 1);
  }
}

BoxCheck checkLoaded(const RecordFile& record, const std::vector<std::string>& profileNames) {
  // The first failing rule, in this order, decides which BoxCheck is reported.
  if (!record.getFlag(box_field::kEnabled)) return BoxCheck::Disabled;
  std::string address = record.getText(box_field::kAddress);
  if (!isValidMailbox(address)) return BoxCheck::BadAddress;
  if (!allAddressesValid(record.getText(box_field::kMoreAddresses))) {
    return BoxCheck::BadMoreAddresses;
  }
  // The length is counted in bytes.
  if (record.getText(box_field::kPassword).size() < kMinPassword) return BoxCheck::ShortPassword;
  const std::string profile = record.getText(box_field::kProfile);
  // An empty profile name is never looked up, so with an empty name list ProfileNotFound means
  // every earlier rule passed; checkBox and scanBoxes rely on that.
  if (profile.empty()) return BoxCheck::ProfileNotFound;
  for (const std::string& name : profileNames) {
    // Profile names compare without regard to Windows-1251 letter case.
    if (sameTextIgnoringCase(name, profile)) return BoxCheck::Valid;
  }
  return BoxCheck::ProfileNotFound;
}

}  // namespace

std::string_view slotStateName(SlotState state) {
  switch (state) {
    case SlotState::New:
      return "hd";
    case SlotState::Classified:
      return "hdr";
    case SlotState::Held:
      return "hdp";
    case SlotState::AwaitingBlocklist:
      return "hdd";
    case SlotState::Quarantined:
      return "hdz";
    case SlotState::Finished:
      return "hd~";
    case SlotState::UserDecision:
      return "hdt";
  }
  // Reached only for a value outside the enumeration.
  return "hd";
}

bool sameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Both texts are folded byte by byte with upperCase1251 and have already been checked for
    // equal length.
    if (upperCase1251(static_cast<std::uint8_t>(a[i])) !=
        upperCase1251(static_cast<std::uint8_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string boxDirectory(const std::string& storeDir, int n) {
  char name[24];
  // Box 7 gives "BOX_0007".
  std::snprintf(name, sizeof name, "BOX_%04d", n);
  return joinPath(storeDir, name);
}

int boxNumberFromName(std::string_view name) {
  if (!name.starts_with(kBoxFolderPrefix)) return -1;
  const int n = digitsValue(name.substr(kBoxFolderPrefix.size()), kBoxNumberDigits);
  // A number of 0 is rejected, so a folder named with all zeros is not a box.
  return n >= 1 ? n : -1;
}

std::string messagePath(const std::string& boxDir, int n) {
  char name[32];
  // Message 42 gives "IN/00000042.msg".
  std::snprintf(name, sizeof name, "IN/%08d.msg", n);
  return joinPath(boxDir, name);
}

std::vector<int> slotNumbersIn(const std::string& boxDir, SlotState state) {
  std::vector<std::string> names;
  std::vector<int> numbers;
  // A TMP folder that cannot be listed yields no numbers.
  if (!platform::listFileNames(joinPath(boxDir, kTmpFolder), names)) return numbers;
  for (const std::string& name : names) {
    const std::optional<SlotFileName> slot = parseSlotFileName(name);
    if (slot && slot->state == state) numbers.push_back(slot->number);
  }
  // Numbers come back ascending, whatever order the listing used.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

int messageNumberFromName(std::string_view name) {
  if (!name.ends_with(kMessageExtension)) return -1;
  return digitsValue(name.substr(0, name.size() - kMessageExtension.size()), kMessageDigits);
}

std::string slotFilePath(const std::string& boxDir, int n, SlotState state) {
  char name[32];
  // Slot 5 in state Held gives "TMP/00000005.hdp".
  std::snprintf(name, sizeof name, "TMP/%08d.", n);
  std::string path = joinPath(boxDir, name);
  path += slotStateName(state);
  return path;
}

std::optional<SlotFileName> parseSlotFileName(std::string_view name) {
  const std::size_t dot = name.find('.');
  // The first dot must follow exactly eight digits, as in "00000005.hdp".
  if (dot != kMessageDigits) return std::nullopt;
  const int number = digitsValue(name.substr(0, dot), kMessageDigits);
  if (number < 0 || number >= kSlotCount) return std::nullopt;
  // The whole suffix must equal a state's name, so "hdr" is never taken for "hd".
  for (const SlotState state : kSlotLookupOrder) {
    if (name.substr(dot + 1) == slotStateName(state)) return SlotFileName{number, state};
  }
  return std::nullopt;
}

std::optional<SlotState> findSlot(const std::string& boxDir, int n) {
  if (n < 0 || n >= kSlotCount) return std::nullopt;
  for (const SlotState state : kSlotLookupOrder) {
    // If files for several states exist, the first state in kSlotLookupOrder wins.
    if (fileExists(slotFilePath(boxDir, n, state))) return state;
  }
  return std::nullopt;
}

std::string slotPath(const std::string& boxDir, int n) {
  if (const std::optional<SlotState> state = findSlot(boxDir, n)) {
    return slotFilePath(boxDir, n, *state);
  }
  // With no slot file, the path names kNoSlotName inside TMP.
  std::string path = joinPath(boxDir, kTmpFolder);
  path += '/';
  path += kNoSlotName;
  return path;
}

bool messageNumbersIn(const std::string& folder, MessageNumbers& numbers) {
  // The set is cleared first, so a failed listing leaves no number set.
  numbers.reset();
  std::vector<std::string> names;
  if (!platform::listFileNames(folder, names)) return false;
  for (const std::string_view name : names) {
    const int n = messageNumberFromName(name);
    // Numbers outside the set's range are ignored.
    if (n >= 0 && n < kMessageNumberCount) numbers.set(static_cast<std::size_t>(n));
  }
  return true;
}

int nextMessageNumber(const std::string& boxDir) {
  MessageNumbers taken;
  if (!messageNumbersIn(joinPath(boxDir, kInFolder), taken)) return -1;
  // This is the lowest free number from 0 up to kMaxInNumber, or -1 when all are taken or IN
  // cannot be listed.
  for (int n = 0; n <= kMaxInNumber; ++n) {
    if (!taken.test(static_cast<std::size_t>(n))) return n;
  }
  return -1;
}

int deliverIntoIn(const std::string& boxDir, const std::string& from) {
  MessageNumbers taken;
  if (!messageNumbersIn(joinPath(boxDir, kInFolder), taken)) return -1;
  for (int n = 0; n <= kMaxInNumber; ++n) {
    if (taken.test(static_cast<std::size_t>(n))) continue;
    // The rename never replaces a file, so of two writers that picked the same number only one
    // lands on it; a zero result means the move succeeded.
    const int error = platform::renameNoReplace(from, messagePath(boxDir, n));
    if (error == 0) return n;
    // Another writer took the number since the listing.
    if (error != EEXIST) return -1;
  }
  // Every free number in the listing was taken by another writer.
  return -1;
}

bool loadBox(const std::string& storeDir, int n, RecordFile& record) {
  const std::string folder = boxDirectory(storeDir, n);
  // Directory and name are set before the existence check, so even a failed load leaves record
  // pointing at this box.
  record.setDirectory(folder);
  record.setName(kBoxRecordName);
  if (!fileExists(joinPath(folder, kBoxRecordName))) {
    // Clearing keeps data from a previously loaded box out of a record that is reused, as
    // scanBoxes does.
    record.clear();
    return false;
  }
  return record.load();
}

std::vector<std::string> loadProfileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (ProfileEntry& profile : listProfiles(folder)) names.push_back(std::move(profile.name));
  return names;
}

BoxCheck checkBox(const std::string& storeDir, int n, RecordFile& record,
                  const std::vector<std::string>& profileNames) {
  // With n below 0, nothing is loaded and the record already held is checked.
  if (n >= 0 && !loadBox(storeDir, n, record)) return BoxCheck::NotLoaded;
  return checkLoaded(record, profileNames);
}

std::string boxCheckText(BoxCheck check) {
  switch (check) {
    case BoxCheck::Valid:
      return {};
    case BoxCheck::NotLoaded:
      return "box.log missing or damaged";
    case BoxCheck::Disabled:
      return "disabled";
    case BoxCheck::BadAddress:
      return "address not valid";
    case BoxCheck::BadMoreAddresses:
      return "an additional address not valid";
    case BoxCheck::ShortPassword:
      return "password shorter than " + std::to_string(kMinPassword) + " characters";
    case BoxCheck::ProfileNotFound:
      return "profile not found";
  }
  return "unknown";
}

BoxCheck checkBox(const std::string& storeDir, int n, RecordFile& record) {
  if (n >= 0 && !loadBox(storeDir, n, record)) return BoxCheck::NotLoaded;
  // The profiles are read only when the cheaper rules have passed.
  const BoxCheck early = checkLoaded(record, {});
  // A second check reads the profile names only when every cheaper rule has passed.
  if (early != BoxCheck::ProfileNotFound) return early;
  return checkLoaded(record, loadProfileNames(storeDir));
}

bool isValidBox(const std::string& storeDir, int n, RecordFile& record) {
  return checkBox(storeDir, n, record) == BoxCheck::Valid;
}

std::optional<std::vector<int>> boxNumbersIn(const std::string& storeDir) {
  std::vector<std::string> folders;
  if (!platform::listFolderNames(storeDir, folders)) return std::nullopt;
  std::vector<int> numbers;
  for (const std::string& name : folders) {
    // Folder names that are not box names give -1 and are skipped.
    if (const int n = boxNumberFromName(name); n > 0) numbers.push_back(n);
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::size_t scanBoxes(const std::string& storeDir,
                      const std::function<bool(int number, RecordFile& record)>& visit,
                      std::size_t limit) {
  // One listing of the store instead of probing 9999 folder names.
  const std::vector<int> numbers = boxNumbersIn(storeDir).value_or(std::vector<int>());
  std::optional<std::vector<std::string>> profiles;  // read at the first box that needs them
  RecordFile record;
  std::size_t visited = 0;
  for (const int n : numbers) {
    // The limit counts valid boxes visited, not folders tried.
    if (visited >= limit) break;
    // A box whose record is missing or does not load is skipped.
    if (!loadBox(storeDir, n, record)) continue;
    BoxCheck check = checkLoaded(record, {});
    if (check == BoxCheck::ProfileNotFound) {
      if (!profiles) profiles = loadProfileNames(storeDir);
      check = checkLoaded(record, *profiles);
    }
    if (check != BoxCheck::Valid) continue;
    ++visited;
    // When visit returns false the scan stops, and that box is still counted.
    if (!visit(n, record)) break;
  }
  return visited;
}

std::vector<int> scanBoxes(const std::string& storeDir) {
  std::vector<int> numbers;
  // Collects the numbers of the valid boxes visited, in ascending order.
  scanBoxes(storeDir, [&](int n, RecordFile&) {
    numbers.push_back(n);
    return true;
  });
  return numbers;
}

bool removeDirectory(const std::string& path) {
  std::vector<std::string> names;
  // Only the files listed in the folder are deleted before the folder itself is removed.
  if (platform::listFileNames(path, names)) {
    for (const std::string& name : names) deleteFileRetry(joinPath(path, name));
    platform::removeEmptyFolder(path);
  }
  // The result is whether the folder is gone afterwards, whatever the single calls returned.
  return !platform::isDirectory(path);
}

BoxMailCounts countBoxMail(const std::string& boxDir) {
  BoxMailCounts counts;
  // A folder that cannot be read counts as 0.
  counts.in = std::max(0, countNames(joinPath(boxDir, kInFolder), isMessageName));
  counts.out = std::max(0, countNames(joinPath(boxDir, kOutFolder), isMessageName));
  counts.tmp = std::max(0, countNames(joinPath(boxDir, kTmpFolder), isSlotName));
  return counts;
}

std::string boxMailCountsText(const BoxMailCounts& counts) {
  std::string text;
  // Zero counts are left out: in 3, out 0, tmp 1 gives "in=3 tmp=1", and all zeros give an empty
  // text.
  const auto part = [&](const char* label, int count) {
    if (count == 0) return;
    if (!text.empty()) text += ' ';
    text += label;
    text += '=';
    text += std::to_string(count);
  };
  part("in", counts.in);
  part("out", counts.out);
  part("tmp", counts.tmp);
  return text;
}

BoxRemoval removeBox(const std::string& storeDir, int n) {
  const std::string folder = boxDirectory(storeDir, n);
  if (!platform::isDirectory(folder)) return BoxRemoval::Missing;
  const std::string in = joinPath(folder, kInFolder);
  const std::string out = joinPath(folder, kOutFolder);
  const std::string tmp = joinPath(folder, kTmpFolder);
  // IN and OUT are checked for both message and slot names, TMP only for slot names.
  const int inMail = countNames(in, isMessageOrSlotName);
  const int outMail = countNames(out, isMessageOrSlotName);
  const int tmpMail = countNames(tmp, isSlotName);
  // A folder that cannot be read stops the removal before anything is deleted.
  if (inMail < 0 || outMail < 0 || tmpMail < 0) return BoxRemoval::Failed;
  if (inMail > 0 || outMail > 0 || tmpMail > 0) return BoxRemoval::HoldsMail;
  // What the sender keeps of mail that has left OUT goes with the box.
  const std::string sent = joinPath(out, kOutSentFolder);
  const std::string failed = joinPath(out, kOutFailedFolder);
  // Inner folders go first: TMP, the two folders inside OUT, OUT, IN, and the box folder with its
  // record last. A folder that does not exist counts as removed.
  for (const std::string& path : {tmp, sent, failed, out, in, folder}) {
    if (!removeDirectory(path)) return BoxRemoval::Failed;
  }
  return BoxRemoval::Removed;
}

}  // namespace qg
