/*
 * Builds the message list rows of a box from its TMP, IN and OUT folders, reads each row's details
 * from its file on a later call, and carries out the user's hold-again, release and withhold
 * commands. listBoxMessages appends rows that hold only box, number, category and path.
 * fillMessageRow or tryFillMessageRow then open the file and read either the staging record line
 * (TMP rows) or the file size, followed by the Date, From, To and Subject headers.
 * applyMessageAction first checks actionAllowed. It then either rewrites a staging file's record
 * line and renames it to a new state through restage, or deletes an IN or OUT file.
 */
#include "engine/message_list.h"

#include <algorithm>

#include "engine/file_primitives.h"
#include "engine/mail_store.h"
#include "engine/staging_line.h"
#include "platform/file_listing.h"
#include "text/file_stamp.h"
#include "text/header_field.h"
#include "text/mail_date.h"

namespace qg {

namespace {

// The request bit of the verdict word (a request mail goes to the sender).
constexpr std::uint32_t kRequestBit = 0x200;
constexpr std::uint32_t kHoldAgainWord = staging::kUndetermined | kRequestBit;  // 516

// Adds one row per slot file of that state, in ascending slot number. The path is rebuilt with
// slotFilePath, so it names the file slotNumbersIn found. A TMP folder that cannot be read adds
// nothing.
void addStaging(const std::string& storeDir, int box, int boxIndex, SlotState state,
                MessageCategory category, std::vector<MessageRow>& rows) {
  const std::string boxDir = boxDirectory(storeDir, box);
  for (const int n : slotNumbersIn(boxDir, state)) {
    MessageRow row;
    row.box = box;
    row.boxIndex = boxIndex;
    row.number = n;
    row.category = category;
    row.path = slotFilePath(boxDir, n, state);
    rows.push_back(std::move(row));
  }
}

// An unreadable folder adds nothing, because messageNumbersIn returns false. The 16-byte buffer
// fits "/" plus eight digits plus ".msg" and the terminator (14 bytes), since every n here is
// below 8192.
void addMessages(const std::string& storeDir, int box, int boxIndex, std::string_view folder,
                 MessageCategory category, std::vector<MessageRow>& rows) {
  const std::string dir = boxDirectory(storeDir, box) + "/" + std::string(folder);
  MessageNumbers numbers;
  if (!messageNumbersIn(dir, numbers)) return;
  for (int n = 0; n < kMessageNumberCount; ++n) {
    if (!numbers.test(static_cast<std::size_t>(n))) continue;
    MessageRow row;
    row.box = box;
    row.boxIndex = boxIndex;
    row.number = n;
    row.category = category;
    char name[16];
    std::snprintf(name, sizeof name, "/%08d.msg", n);
    row.path = dir + name;
    rows.push_back(std::move(row));
  }
}

// These categories are backed by a TMP file with a record line: fillFromOpened reads it, and
// Withhold restages the file instead of deleting it.
bool isStaging(MessageCategory category) {
  return category == MessageCategory::Finished || category == MessageCategory::Held ||
         category == MessageCategory::Quarantined;
}

// The path with its state letter (the last of the three-letter extension) replaced.
std::optional<std::string> renamedPath(const std::string& path, SlotState state) {
  // Example: ".../BOX_0001/TMP/00000012.hd~" with Classified gives
  // ".../BOX_0001/TMP/00000012.hdr". The second rfind finds the slash before "TMP", so
  // slotFilePath receives the box folder.
  const std::size_t slash = path.rfind('/');
  const auto slot = parseSlotFileName(std::string_view(path).substr(slash + 1));
  if (slash == std::string::npos || !slot) return std::nullopt;
  return slotFilePath(path.substr(0, path.rfind('/', slash - 1)), slot->number, state);
}

// Rewrites the record line's flag word (and, when given, its stamp) and
// renames the file to state.
ActionResult restage(const std::string& path, std::uint32_t word, std::optional<std::int64_t> stamp,
                     SlotState state) {
  const std::optional<std::string> target = renamedPath(path, state);
  if (!target) return ActionResult::Failed;
  {
    // The handle lives only in this block, so the file is closed before moveReplace renames it.
    FileHandle file;
    if (!openExisting(path, file)) return ActionResult::Gone;
    std::optional<StagingLine> line = readStagingLine(file);
    if (!line) return ActionResult::Gone;
    // Only the old whole-message bit survives; every other bit of the old verdict is replaced by
    // word.
    line->flags = word | (line->flags & staging::kWholeMessage);
    if (stamp) line->stamp = *stamp;
    if (!writeStagingLine(file, *line)) return ActionResult::Failed;
  }
  // If the rename fails and the file is gone, another worker moved or removed it first, and this
  // counts as Gone.
  if (!moveReplace(path, *target))
    return fileExists(path) ? ActionResult::Failed : ActionResult::Gone;
  return ActionResult::Done;
}

}  // namespace

void listBoxMessages(const std::string& storeDir, int box, int boxIndex,
                     std::vector<MessageRow>& rows, bool quarantined) {
  addStaging(storeDir, box, boxIndex, SlotState::Finished, MessageCategory::Finished, rows);
  addStaging(storeDir, box, boxIndex, SlotState::Held, MessageCategory::Held, rows);
  // ".hdt" files are listed as Held, so a row held again shows up under Held.
  addStaging(storeDir, box, boxIndex, SlotState::UserDecision, MessageCategory::Held, rows);
  addMessages(storeDir, box, boxIndex, kInFolder, MessageCategory::Waiting, rows);
  addMessages(storeDir, box, boxIndex, kOutFolder, MessageCategory::Outgoing, rows);
  if (quarantined) {
    addStaging(storeDir, box, boxIndex, SlotState::Quarantined, MessageCategory::Quarantined, rows);
  }
}

namespace {

bool fillFromOpened(FileHandle& file, MessageRow& row, std::int64_t now) {
  row.fileTime = fileStamp(file);
  if (isStaging(row.category)) {
    const std::optional<StagingLine> line = readStagingLine(file);
    if (!line) return false;
    if (line->stamp < now && row.category != MessageCategory::Quarantined) return false;
    row.size = line->size;
    row.flags = line->flags;
    row.stamp = line->stamp;
  } else {
    const std::int64_t size = file.size();
    if (size < 0) return false;
    // Sizes above 0xFFFFFFFF are capped to fit the 32-bit field.
    row.size = static_cast<std::uint32_t>(std::min<std::int64_t>(size, 0xFFFFFFFF));
  }
  std::string value;
  readHeaderField(file, "Date", value);
  row.date = value.empty() ? 0 : parseMailDate(value);
  // For IN and OUT rows, stamp takes the parsed date, so stamp holds a time for every category.
  if (!isStaging(row.category)) row.stamp = row.date;
  for (auto [name, field] : {std::pair{"From", &row.from}, std::pair{"To", &row.to},
                             std::pair{"Subject", &row.subject}}) {
    readHeaderField(file, name, *field);
    // Each header value is cut to kMessageRowTextLimit (99) bytes.
    if (field->size() > kMessageRowTextLimit) field->resize(kMessageRowTextLimit);
  }
  row.filled = true;
  return true;
}

}  // namespace

bool fillMessageRow(MessageRow& row, std::int64_t now) {
  FileHandle file;
  return openExisting(row.path, file) && fillFromOpened(file, row, now);
}

RowFill tryFillMessageRow(MessageRow& row, std::int64_t now) {
  FileHandle file;
  switch (platform::openLocked(row.path, false, file)) {
    case platform::OpenStatus::Opened:
      return fillFromOpened(file, row, now) ? RowFill::Filled : RowFill::Dropped;
    case platform::OpenStatus::Busy:
      return RowFill::Busy;
    // Any status other than Opened or Busy drops the row.
    default:
      return RowFill::Dropped;
  }
}

bool actionAllowed(MessageCategory category, MessageAction action) {
  switch (action) {
    case MessageAction::HoldAgain:
      return category == MessageCategory::Finished;
    case MessageAction::Release:
      return category == MessageCategory::Finished || category == MessageCategory::Held;
    case MessageAction::Withhold:
      // Withhold also covers Waiting and Outgoing rows; a Quarantined row allows none of the three
      // actions.
      return category != MessageCategory::Quarantined;
  }
  return false;
}

ActionResult applyMessageAction(const MessageRow& row, MessageAction action, std::int64_t now) {
  if (!actionAllowed(row.category, action)) return ActionResult::NotAllowed;
  // A file that has vanished yields Gone before any rewrite or delete is tried.
  if (!fileExists(row.path)) return ActionResult::Gone;
  switch (action) {
    case MessageAction::HoldAgain:
      return restage(row.path, kHoldAgainWord, now, SlotState::UserDecision);
    case MessageAction::Release:
      return restage(row.path, staging::kNotSpam, std::nullopt, SlotState::Classified);
    case MessageAction::Withhold:
      // A staging file is kept as finished with a Spam verdict, so its slot is not staged again;
      // IN and OUT files are deleted outright.
      if (isStaging(row.category)) {
        return restage(row.path, staging::kSpam, now, SlotState::Finished);
      }
      if (deleteFileRetry(row.path)) return ActionResult::Done;
      // After a failed delete, a file still present means Failed; otherwise another worker removed
      // it first, and this counts as Gone.
      return fileExists(row.path) ? ActionResult::Failed : ActionResult::Gone;
  }
  return ActionResult::Failed;
}

}  // namespace qg
