/*
 * Tests the list views' row logic: history details, tones and event filters, protocol type names
 * and filters, sender buttons, message and quarantine rows, and notice paging. Each test builds
 * records with the engine's encoders and checks the view functions' strings, colours and flags
 * against fixed values. Texts writes a small language file to a temporary folder and loads it, so
 * the views take their words from a loaded table.
 */
#include <gtest/gtest.h>

#include "engine/history_record.h"
#include "engine/language_source.h"
#include "engine/language_table.h"
#include "engine/protocol_file.h"
#include "test_files.h"
#include "test_folder.h"
#include "text/date_record.h"
#include "uicore/list_rows.h"
#include "uicore/log_views.h"

namespace qg::uicore {
namespace {

// A language table with the texts the views use.
struct Texts {
  // Declared before the table, so the folder exists before loading and outlives the table.
  TestFolder folder;
  LanguageTable table;
  Texts() {
    // Each entry is a number, a tab and its text. Entry 124 holds several names split by "~", and
    // protocolTypeName picks one by index: 0 gives "start", 4 gives "fetched", and 5 has no name,
    // so it gives an empty string.
    const LanguageSource source = parseLanguageSource(
        "124\tstart~check~two~login~fetched\n161\tSize:\n182\tSent\n183\tReceived\n"
        "184\tDownloaded\n185\tClassified\n186\tRequest sent\n189\tTaken\n");
    // One section under code 'e', the same code that load asks for below.
    const LanguageSection sections[] = {{'e', source.texts}};
    putFileBytes(folder.path("language.dat"), languageFileBytes(sections));
    table.load(folder.path("language.dat"), 'e');
  }
};

// The span needs exactly kHistoryRecordSize bytes, so the vector is sized to it before encoding;
// the views read these raw bytes as a list row.
std::vector<std::uint8_t> historyBytes(const HistoryRecord& record) {
  std::vector<std::uint8_t> bytes(kHistoryRecordSize);
  encodeHistoryRecord(record, std::span<std::uint8_t, kHistoryRecordSize>(bytes));
  return bytes;
}

// Seconds and the last field are zero, so each test can give a time as just day, hour and minute
// of one fixed month.
std::int64_t at(int day, int hour, int minute) {
  return DateRecord::fromFields(2026, 12, day, hour, minute, 0, 0).stamp;
}

TEST(HistoryView, DetailsToneAndFilterFollowTheEvents) {
  Texts texts;
  HistoryRecord record;
  record.size = 4321;
  record.firstSeen = at(12, 9, 5);
  record.events[0] = {kHistoryMessageTaken, at(12, 9, 6)};
  record.events[1] = {9, at(12, 9, 7)};         // a type without a name: its time only
  record.events[2] = {12, at(12, 9, 8)};        // beyond 10: skipped
  record.events[3] = {kHistoryClassified, -1};  // no time: skipped
  record.events[4] = {kHistoryHandedToClient, at(13, 10, 0)};
  record.senderAddress = "ann@example.org";
  const std::vector<std::uint8_t> bytes = historyBytes(record);
  // Today is day 13, so only the event on day 13 loses its date in the details; the others keep
  // "12.12.2026".
  const std::int32_t today = DateRecord::fromStamp(at(13, 0, 0)).dayNumber;

  // firstSeen gives the "Received" line; events 0 and 4 give "Downloaded" and "Taken", event 1
  // keeps only its time, and events 2 and 3 add nothing, so four of the nine lines stay empty.
  const std::array<std::string, 9> lines = historyDetails(bytes, texts.table, 'r', today);
  // No Date header: no "Sent" line; today's event without its date.
  const std::array<std::string, 9> want{"Size: 4321",
                                        "09:05  12.12.2026  Received",
                                        "09:06  12.12.2026  Downloaded",
                                        "09:07  12.12.2026",
                                        "10:00  Taken",
                                        "",
                                        "",
                                        "",
                                        ""};
  EXPECT_EQ(lines, want);

  // The result is the type of slot 4, not of the skipped slots 2 and 3.
  EXPECT_EQ(lastHistoryEvent(bytes), kHistoryHandedToClient);
  // The tone follows that last event; a default record with no events gives no tone at all.
  EXPECT_EQ(historyTone(bytes), (RowTone{{153, 255, 153}, {0, 255, 0}}));
  EXPECT_FALSE(historyTone(historyBytes(HistoryRecord{})));

  // The default filter shows every record. With all off, only switched-on types count: the record
  // holds kHistoryMessageTaken but not kHistoryRequestSent, so the last check hides it.
  EventFilter filter;
  EXPECT_TRUE(historyShown(filter, bytes));
  filter.all = false;
  EXPECT_FALSE(historyShown(filter, bytes));
  filter.types[kHistoryMessageTaken] = true;
  EXPECT_TRUE(historyShown(filter, bytes));
  filter.types[kHistoryMessageTaken] = false;
  filter.types[kHistoryRequestSent] = true;
  EXPECT_FALSE(historyShown(filter, bytes));

  // The address column is where the record keeps the sender's address.
  const std::vector<TableColumn> columns = historyColumns();
  // The column widths add up to the record size, so the cell offsets match the encoder's layout.
  EXPECT_EQ(recordBytes(columns), kHistoryRecordSize);
  EXPECT_EQ(formatCell(columns, kHistoryAddressColumn, bytes, 'e'), "ann@example.org");
}

TEST(ProtocolView, TypeNamesTonesAndSenderRows) {
  Texts texts;
  EXPECT_EQ(protocolTypeName(texts.table, 0), "start");
  EXPECT_EQ(protocolTypeName(texts.table, 4), "fetched");
  EXPECT_EQ(protocolTypeName(texts.table, 5), "");
  const std::vector<TableColumn> columns = protocolColumns(texts.table);
  EXPECT_EQ(recordBytes(columns), kProtocolRecordSize);
  // Byte 8 holds the type that column 1 names through the table: 3 gives "login", the fourth name
  // in entry 124.
  std::vector<std::uint8_t> record(kProtocolRecordSize, 0);
  record[8] = 3;
  EXPECT_EQ(formatCell(columns, 1, record, 'e'), "login");

  // Type 13 gets the same green pair as a handed-out history record; type 3 gets no tone.
  EXPECT_EQ(protocolTone(13), (RowTone{{153, 255, 153}, {0, 255, 0}}));
  EXPECT_FALSE(protocolTone(3));
  // With all false, a type shows only if its index is switched on; 7 lies past the two-entry array
  // and shows only when all is true.
  const std::array<bool, 2> types{false, true};
  EXPECT_TRUE(protocolShown(false, types, 1));
  EXPECT_FALSE(protocolShown(false, types, 0));
  EXPECT_FALSE(protocolShown(false, types, 7));
  EXPECT_TRUE(protocolShown(true, types, 7));
  // Of the types tried, only 9 has a sender; 3 and 16 do not.
  EXPECT_FALSE(protocolHasSender(3));
  EXPECT_TRUE(protocolHasSender(9));
  EXPECT_FALSE(protocolHasSender(16));
}

TEST(SenderButtonsView, EnableRulesAndColours) {
  AddressEntry white;
  white.colour = list_colour::kWhite;
  AddressEntry black = white;
  black.colour = list_colour::kBlack;
  struct Case {
    std::string address;
    std::optional<AddressEntry> listed;
    bool haveList;
    SenderButtons want;
  };
  // A listed address enables the first flag and colours by list colour (white green, black red).
  // An unlisted one enables only the second. With no list or an empty address, all stays at the
  // defaults.
  const Case cases[] = {
      {"a@b.cc", white, true, {true, false, RemoveColour::Green}},
      {"a@b.cc", black, true, {true, false, RemoveColour::Red}},
      {"a@b.cc", std::nullopt, true, {false, true, RemoveColour::Window}},
      {"a@b.cc", std::nullopt, false, {}},
      {"", std::nullopt, true, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(senderButtons(c.address, c.listed, c.haveList), c.want);
}

TEST(ListRows, MessageAndQuarantineRecords) {
  MessageRow row;
  row.box = 3;
  row.boxIndex = 1;
  row.number = 7;
  row.category = MessageCategory::Held;
  row.size = 1234;
  row.date = at(1, 10, 0);
  row.stamp = at(5, 10, 0);
  row.path = "/h/BOX_0003/TMP/00000007.hdp";
  row.from = "Ann <ann@example.org>";
  row.subject = std::string(150, 's');
  const std::vector<TableColumn> columns = messageColumns();
  // The encoded row must be exactly as long as the columns' total width, or the cell offsets would
  // be wrong.
  const std::vector<std::uint8_t> record = encodeMessageRow(row);
  ASSERT_EQ(record.size(), recordBytes(columns));
  const MessageRow back = decodeMessageRow(record);
  EXPECT_EQ(back.box, 3);
  EXPECT_EQ(back.number, 7);
  EXPECT_EQ(back.category, MessageCategory::Held);
  EXPECT_EQ(back.stamp, row.stamp);
  EXPECT_EQ(back.path, row.path);
  // The 150-character subject comes back as 99, so the record field cuts it short.
  EXPECT_EQ(back.subject, std::string(99, 's'));
  // Column 8 shows the sender text exactly as stored.
  EXPECT_EQ(formatCell(columns, 8, record, 'e'), "Ann <ann@example.org>");
  EXPECT_EQ(messageTone(MessageCategory::Held), (RowTone{{255, 255, 221}, {255, 255, 170}}));
  EXPECT_FALSE(messageTone(MessageCategory::Outgoing));

  QuarantineEntry entry;
  entry.record.key = 0x00030007;
  entry.record.verdict = 0x00014048;
  entry.record.stamp = at(12, 18, 23);
  entry.record.subject = "Hi";
  entry.stagingPath = "/h/BOX_0003/TMP/00000007.hdz";
  const std::vector<std::uint8_t> zap = encodeQuarantineRow(entry);
  ASSERT_EQ(zap.size(), recordBytes(quarantineColumns()));
  // Key, verdict and staging path all read back from the encoded row unchanged.
  EXPECT_EQ(quarantineRowKey(zap), 0x00030007u);
  EXPECT_EQ(quarantineRowVerdict(zap), 0x00014048u);
  EXPECT_EQ(quarantineRowPath(zap), entry.stagingPath);
  EXPECT_EQ(quarantineTone(0x48), (RowTone{{255, 221, 221}, {255, 187, 187}}));
  // The time shows as hours:minutes, then day, month and a two-digit year.
  EXPECT_EQ(quarantineTime(entry.record.stamp), "18:23 12.12.26");
}

TEST(ListRows, NoticePagesByCategory) {
  NoticePages pages;
  std::vector<NoticeEntry> entries(4);
  entries[0].verdict = 2;
  entries[1].verdict = 8;
  entries[2].verdict = 2;
  entries[3].verdict = 4;
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].key = static_cast<std::uint32_t>(i);
  // Verdict 2 goes to NotSpam, 8 to Spam and 4 to Undetermined; each page starts at its first
  // entry.
  pages.add(entries);
  EXPECT_EQ(pages.shown(NoticeCategory::NotSpam)->key, 0u);
  EXPECT_TRUE(pages.move(NoticeCategory::NotSpam, 1));
  EXPECT_EQ(pages.shown(NoticeCategory::NotSpam)->key, 2u);
  // From the last NotSpam entry, one step forward returns to key 0.
  EXPECT_TRUE(pages.move(NoticeCategory::NotSpam, 1));  // wraps
  EXPECT_EQ(pages.shown(NoticeCategory::NotSpam)->key, 0u);
  // removeShown returns the removed entry; the Spam page then has nothing to show and cannot move.
  EXPECT_EQ(pages.removeShown(NoticeCategory::Spam)->key, 1u);
  EXPECT_FALSE(pages.shown(NoticeCategory::Spam));
  EXPECT_FALSE(pages.move(NoticeCategory::Spam, 1));
  EXPECT_EQ(pages.removeShown(NoticeCategory::Undetermined)->key, 3u);
  EXPECT_EQ(pages.removeShown(NoticeCategory::NotSpam)->key, 0u);
  EXPECT_EQ(pages.removeShown(NoticeCategory::NotSpam)->key, 2u);
  // Once all four entries are removed, the pages report empty.
  EXPECT_TRUE(pages.empty());
}

}  // namespace
}  // namespace qg::uicore
