/*
 * Tests run MailFetcher against a fake POP3 server inside a temporary folder. Each fixture test
 * creates boxes with addBox, then either runs a single fetch of table entry 0 through fetchOnce or
 * runs the whole worker on its own thread through RunningFetcher. Afterwards it reads back the
 * staging files in the box's TMP folder, the delivered files in IN, the .prt protocol and .hst
 * history records, and the fake server's command log. TestAnalysis stands in for the analysis
 * worker and answers each staged slot with a flag word from a Rule. fastTiming shrinks the
 * fetcher's waits to milliseconds, and tests that need a clock or timeout of their own change the
 * fixture's timing before any fetcher is built.
 */
#include "retrieval/mail_fetcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/box_setup.h"
#include "engine/file_primitives.h"
#include "engine/filter_profile.h"
#include "engine/history_record.h"
#include "engine/mail_store.h"
#include "engine/new_mail_sound.h"
#include "engine/staging_line.h"
#include "platform/file_listing.h"
#include "support/fake_pop_server.h"
#include "support/test_analysis.h"
#include "test_files.h"
#include "test_folder.h"
#include "text/date_record.h"

namespace qg {
namespace {

namespace fs = std::filesystem;
using fakes::FakePopServer;
using fakes::PopFaults;
using fakes::TestAnalysis;

// A message of the fake server. Subjects of one length give equal sizes.
std::string mail(const std::string& subject, const std::string& body = "Hello.\r\n") {
  // Every line ends in CRLF, and an empty line separates the header from the body.
  return "From: Anna <anna@example.org>\r\nSubject: " + subject + "\r\n\r\n" + body;
}

// The step, idle, pause, turn and skip waits are all shortened to a few milliseconds, so passes,
// retries and idle rounds finish quickly. The socket deadline stays in whole seconds;
// ASilentServerHoldsTheOtherBoxesForOneReplyLimit raises it further.
FetcherTiming fastTiming() {
  FetcherTiming timing;
  timing.stepMs = 1;
  timing.idleLongestMs = 5;
  timing.pauseStepMs = 1;
  timing.turnMs = 2;
  timing.offlineSteps = 20;
  timing.skipBoxMs = 1;
  timing.socketTimeoutSeconds = 10;
  return timing;
}

// Each fault helper sets one PopFaults field and leaves the others at their defaults, so a case
// changes exactly one thing about the server.
PopFaults greetingFault(std::string greeting) {
  PopFaults faults;
  faults.greeting = std::move(greeting);
  return faults;
}
PopFaults statFault(std::string reply) {
  PopFaults faults;
  faults.statReply = std::move(reply);
  return faults;
}
PopFaults listFault(int message, std::string size) {
  PopFaults faults;
  // The key is the message number and the value is the raw text the server sends as that message's
  // size, so tests can send sizes that overflow or are not numbers.
  faults.listSize[message] = std::move(size);
  return faults;
}
PopFaults cutFault(std::size_t after) {
  PopFaults faults;
  // The fault cases use 30 and 60 here to end the connection inside a TOP answer or a RETR answer.
  faults.cutTransferAfter = after;
  return faults;
}

// The returned rule ignores the slot and the line and gives every staged message the same word.
TestAnalysis::Rule always(std::uint32_t word) {
  return [word](int, const StagingLine&) { return word; };
}

// One staging file of a box's TMP folder as read back: state comes from the file name, line from
// the file's first kStagingLineBytes bytes, and text holds the rest.
struct Slot {
  SlotState state;
  StagingLine line;
  std::string text;  // behind the record line
};

class MailFetcherTest : public ::testing::Test {
 protected:
  // The program, store and list directories all point at the temporary folder, so boxes, profiles
  // and protocol files land where the helpers below look for them.
  void SetUp() override {
    paths.setProgramDir(folder.root());
    paths.setStoreDir(folder.root());
    paths.setListDir(folder.root());
    // The built-in profiles must exist, because several tests load "Standart 1" and change its
    // fields.
    ASSERT_GE(ensureBuiltinProfiles(folder.root()), 0);
  }

  // A box of user on the fake server, holding messages. Returns its number.
  int addBox(const std::string& user, std::vector<std::string> messages, int interval = 0,
             bool checkAtStart = true) {
    // The fixture's own server is used; tests that need a second server with faults of its own
    // call addBoxOn directly.
    return addBoxOn(server, user, std::move(messages), interval, checkAtStart);
  }
  int addBoxOn(FakePopServer& on, const std::string& user, std::vector<std::string> messages,
               int interval = 0, bool checkAtStart = true) {
    // The mailbox is registered on the server with the same password the box is given, so the
    // login succeeds unless a fault is set.
    on.setMailbox(user, "secret", std::move(messages));
    NewBoxOptions options;
    options.pop3Host = "127.0.0.1";
    options.pop3Port = static_cast<std::uint16_t>(on.port());
    options.tls = PopTls::None;
    options.user = user;
    options.password = "secret";
    options.interval = interval;
    options.checkAtStart = checkAtStart;
    // createBox returns the box's number; the first box in an empty folder is expected to get
    // number 1.
    const int n = createBox(folder.root(), user + "@example.com", options);
    EXPECT_GT(n, 0);
    return n;
  }

  // Built anew for each fetcher from the fixture's protocol writer, history writer and fake remote
  // access.
  FetcherServices services() { return {protocol, history, remote}; }

  // One fetch of table entry 0 while rule plays the analysis worker.
  int fetchOnce(TestAnalysis::Rule rule = {}) {
    // Each call uses a fresh fetcher, so the only state carried from one call to the next is what
    // lies in the box files and on the server.
    MailFetcher fetcher(flags, paths, services(), timing);
    fetcher.buildTable();
    EXPECT_TRUE(fetcher.prepareBox(0));
    // The analysis is created only after prepareBox and lives until fetchBox returns, so the rule
    // answers only the slots staged by this fetch.
    TestAnalysis analysis(flags, folder.root(), std::move(rule));
    return fetcher.fetchBox(0);
  }

  // The box's directory under the store folder; TMP and IN lie inside it.
  std::string box(int n) const { return boxDirectory(paths.storeDir, n); }

  // The staging files of box n by slot number.
  std::map<int, Slot> slots(int n) const {
    std::vector<std::string> names;
    platform::listFileNames(box(n) + "/TMP", names);
    std::map<int, Slot> found;
    for (const std::string& name : names) {
      // Files that are not slot files are skipped here; strayFiles reports them instead.
      const auto slot = parseSlotFileName(name);
      if (!slot) continue;
      const std::string bytes = readFile(box(n) + "/TMP/" + name);
      // At most kStagingLineBytes are parsed, so a file shorter than a full record line fails to
      // parse instead of being read past its end.
      const auto line =
          parseStagingLine(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                     std::min(bytes.size(), kStagingLineBytes)));
      EXPECT_TRUE(line) << name;
      // If the line cannot be parsed, a default StagingLine is kept, so the test goes on after the
      // failed EXPECT and the slot is still counted. The map is keyed and ordered by slot number.
      found[slot->number] = {slot->state, line.value_or(StagingLine{}),
                             bytes.substr(std::min(bytes.size(), kStagingLineBytes))};
    }
    return found;
  }

  // Names in TMP that are not staging files (temporary files left behind).
  std::vector<std::string> strayFiles(int n) const {
    // Every fetch, including one that fails, is expected to leave this list empty.
    std::vector<std::string> names, stray;
    platform::listFileNames(box(n) + "/TMP", names);
    for (const std::string& name : names) {
      if (!parseSlotFileName(name)) stray.push_back(name);
    }
    return stray;
  }

  std::vector<std::string> inFiles(int n) const {
    std::vector<std::string> names;
    platform::listFileNames(box(n) + "/IN", names);
    // Sorting makes comparisons independent of the order the directory is listed in.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::vector<ProtocolRecord> protocolRecords() const {
    std::vector<ProtocolRecord> all;
    // The records of every .prt file in the folder are joined; within each file they keep the
    // order they were written in.
    for (const auto& entry : fs::directory_iterator(folder.root())) {
      if (entry.path().extension() != ".prt") continue;
      std::vector<ProtocolRecord> records;
      readProtocolFile(entry.path().string(), records);
      all.insert(all.end(), records.begin(), records.end());
    }
    return all;
  }
  std::vector<int> protocolTypes() const {
    std::vector<int> types;
    for (const ProtocolRecord& record : protocolRecords()) types.push_back(record.type);
    return types;
  }

  std::vector<HistoryRecord> historyRecords() const {
    // Only the first .hst file found is read; with no such file the result is empty.
    for (const auto& entry : fs::directory_iterator(folder.root())) {
      if (entry.path().extension() != ".hst") continue;
      std::vector<HistoryRecord> records;
      readHistoryFile(entry.path().string(), records);
      return records;
    }
    return {};
  }

  // Commands of the fake server that name a message ("TOP 3 0" -> "TOP 3").
  std::vector<std::string> transfers() {
    std::vector<std::string> found;
    for (std::string command : server.commands()) {
      // Only TOP and RETR commands are kept; USER, PASS, STAT, LIST and QUIT are dropped.
      if (command.rfind("TOP ", 0) != 0 && command.rfind("RETR ", 0) != 0) continue;
      // The line end is cut first: "TOP 3 0\r\n" becomes "TOP 3 0", and "RETR 1\r\n" becomes "RETR
      // 1".
      command = command.substr(0, command.find_first_of("\r\n"));
      // The last word of a TOP command is its line count, so "TOP 3 0" becomes "TOP 3"; RETR has
      // no such word and stays as it is.
      if (command.rfind("TOP ", 0) == 0) command = command.substr(0, command.rfind(' '));
      found.push_back(command);
    }
    return found;
  }

  // folder is declared first, so the temporary directory exists before the other members are built
  // and is removed only after them.
  TestFolder folder;
  EngineFlags flags;
  PathBlock paths;
  ProtocolWriter protocol;
  HistoryWriter history;
  platform::FakeRemoteAccess remote;
  FakePopServer server;
  // Tests change timing before they build a fetcher, because the fetcher receives its own copy of
  // it.
  FetcherTiming timing = fastTiming();
};

TEST_F(MailFetcherTest, StagesEveryNewHeaderAsTheServerSendsIt) {
  // The third has no empty line: its TOP answer is the whole text, dot-stuffed.
  const std::vector<std::string> messages = {mail("first"), mail("second", "A longer body.\r\n"),
                                             "Subject: no header end\r\n.a line with a dot\r\n"};
  const int n = addBox("anna", messages);
  // Taken before the fetch, so every staged stamp must be at least this value.
  const std::int64_t before = DateRecord::now().stamp;
  EXPECT_EQ(fetchOnce(), kFetchDone);

  // Message i goes to slot i (counted from 0), and its serverNumber is i + 1 (counted from 1).
  const std::map<int, Slot> staged = slots(n);
  ASSERT_EQ(staged.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Slot& slot = staged.at(i);
    // The expected text is the header as it travels over the wire, dot-stuffed. For the third
    // message, which has no empty line, that is the whole message.
    const std::string header = FakePopServer::dotStuffed(FakePopServer::headerOf(messages[i]));
    EXPECT_EQ(slot.state, SlotState::New);
    EXPECT_EQ(slot.text, header);
    // size is the message's full size on the server, while received counts only the header bytes
    // written to the slot.
    EXPECT_EQ(slot.line.size, messages[i].size());
    EXPECT_EQ(slot.line.serverNumber, i + 1);
    EXPECT_EQ(slot.line.received, header.size());
    EXPECT_EQ(slot.line.flags, 0u);
    EXPECT_GE(slot.line.stamp, before);
  }
  // Writing each slot leaves no temporary file behind.
  EXPECT_TRUE(strayFiles(n).empty());
  EXPECT_EQ(transfers(), (std::vector<std::string>{"TOP 1", "TOP 2", "TOP 3"}));
  // The session ends with QUIT after the three TOPs.
  EXPECT_EQ(server.commands().back(), "QUIT\r\n");

  // The end-of-box handshake has run and every word the fetcher raised is down again.
  EXPECT_EQ(flags.get(flag::kFetcherBox), 0);
  EXPECT_EQ(flags.get(flag::kPauseRequest), 0);
  // kHeadersStaged stays at 1 after the fetch; every other word checked here is back at 0.
  EXPECT_EQ(flags.get(flag::kHeadersStaged), 1);
  EXPECT_EQ(flags.get(flag::kEndOfBox), 0);
  // The fetch counter in the status bytes is 1 after one fetch.
  EXPECT_EQ(paths.statusBytes.get(kFetchCounterIndex), 1);

  const std::vector<ProtocolRecord> events = protocolRecords();
  // No rule was given, so nothing was decided or delivered, and the only protocol record is the
  // login, naming the host.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, fetch_event::kLoggedIn);
  EXPECT_EQ(events[0].first, "127.0.0.1");
  const std::vector<HistoryRecord> records = historyRecords();
  // There is one history record per staged message, in server order; nothing has happened to them
  // yet beyond being seen.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].subject, "second");
  EXPECT_NE(records[1].firstSeen, 0);
  EXPECT_EQ(records[1].eventCount(), 0u);
}

TEST_F(MailFetcherTest, KnownMessagesAreRenumberedNotFetchedAgain) {
  const int n = addBox("anna", {mail("a"), mail("bb"), mail("ccc")});
  ASSERT_EQ(fetchOnce(), kFetchDone);
  // Another client deletes "a"; "bb" and "ccc" move up, "dddd" arrives.
  server.setMessages("anna", {mail("bb"), mail("ccc"), mail("dddd")});
  // The three subjects have different lengths and therefore different sizes, so the second fetch
  // matches "bb" and "ccc" to their slots 1 and 2 and only renumbers them.
  ASSERT_EQ(fetchOnce(), kFetchDone);

  const std::map<int, Slot> staged = slots(n);
  ASSERT_EQ(staged.size(), 3u);
  EXPECT_EQ(staged.at(1).line.serverNumber, 1);
  EXPECT_EQ(staged.at(2).line.serverNumber, 2);
  // "a" is gone from the server; its freed slot holds the new message.
  EXPECT_EQ(staged.at(0).line.serverNumber, 3);
  EXPECT_NE(staged.at(0).text.find("dddd"), std::string::npos);
  // The fourth TOP ("TOP 3") asks only for "dddd"; the known messages are not transferred again.
  EXPECT_EQ(transfers(), (std::vector<std::string>{"TOP 1", "TOP 2", "TOP 3", "TOP 3"}));
}

TEST_F(MailFetcherTest, EqualSizesAreToldApartByTheHeader) {
  // "one" and "two" have the same size; only "one" is staged. Whichever comes
  // first on the server, "one" keeps its slot and "two" is staged as new.
  for (bool newFirst : {true, false}) {
    SCOPED_TRACE(newFirst);
    // Each round starts from an empty box directory, and addBox is then expected to hand out
    // number 1 again.
    fs::remove_all(box(1));
    ASSERT_EQ(addBox("anna", {mail("one")}), 1);
    ASSERT_EQ(fetchOnce(), kFetchDone);
    if (newFirst) {
      server.setMessages("anna", {mail("two"), mail("one")});
    } else {
      server.setMessages("anna", {mail("one"), mail("two")});
    }
    ASSERT_EQ(fetchOnce(), kFetchDone);
    const std::map<int, Slot> staged = slots(1);
    ASSERT_EQ(staged.size(), 2u);
    EXPECT_NE(staged.at(0).text.find("one"), std::string::npos);
    // When "two" comes first, the server numbers are two = 1 and one = 2: slot 0 keeps "one" under
    // number 2, and "two" takes slot 1 under number 1. The other order leaves the numbers as they
    // are.
    EXPECT_EQ(staged.at(0).line.serverNumber, newFirst ? 2 : 1);
    EXPECT_NE(staged.at(1).text.find("two"), std::string::npos);
    EXPECT_EQ(staged.at(1).line.serverNumber, newFirst ? 1 : 2);
  }
}

TEST_F(MailFetcherTest, ADamagedRecordLineIsStagedAgain) {
  const int n = addBox("anna", {mail("a"), mail("bb")});
  ASSERT_EQ(fetchOnce(), kFetchDone);
  // Slot 1's record line loses a character: 47 before the CR.
  const std::string path = slotFilePath(box(n), 1, SlotState::New);
  std::string bytes = readFile(path);
  // Removing one byte at index 5 shortens the record line, so it no longer parses.
  bytes.erase(5, 1);
  writeFile(path, bytes);
  // The damaged slot 1 is taken as unknown and message 2 is staged into it again, not into a new
  // slot.
  ASSERT_EQ(fetchOnce(), kFetchDone);
  const std::map<int, Slot> staged = slots(n);
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(staged.at(1).line.serverNumber, 2);
  EXPECT_EQ(transfers().back(), "TOP 2");
  // The transfers are TOP 1 and TOP 2 from the first fetch and one more TOP 2, three in all.
  EXPECT_EQ(transfers().size(), 3u);
}

TEST_F(MailFetcherTest, AtMost8192MessagesAreLookedAt) {
  // 9000 on the server, the first 8190 staged before: two are new, and
  // nothing behind number 8192 is ever asked for.
  std::vector<std::string> messages;
  // Bodies of growing length: every size is its own, so sizes alone match.
  for (int i = 1; i <= 9000; ++i) messages.push_back(mail("m", std::string(i, 'x') + "\r\n"));
  const int n = addBox("anna", messages);
  // Slots 0 to 8189 are written directly as Finished, each with the size, number and header of
  // message 1 to 8190, as if an earlier fetch had left them.
  for (int i = 1; i <= 8190; ++i) {
    StagingLine line;
    // Both values fit their fields: the largest number written here is 8190.
    line.size = static_cast<std::uint32_t>(messages[i - 1].size());
    line.serverNumber = static_cast<std::uint16_t>(i);
    const StagingLineBytes bytes = formatStagingLine(line);
    writeFile(slotFilePath(box(n), i - 1, SlotState::Finished),
              std::string(bytes.begin(), bytes.end()) + FakePopServer::headerOf(messages[i - 1]));
  }
  ASSERT_EQ(fetchOnce(), kFetchDone);

  const std::map<int, Slot> staged = slots(n);
  // 8190 old slots plus the two new messages 8191 and 8192 make 8192, the count in the test name;
  // messages 8193 to 9000 stay untouched.
  EXPECT_EQ(staged.size(), 8192u);
  EXPECT_EQ(staged.at(8190).line.serverNumber, 8191);
  EXPECT_EQ(staged.at(8191).line.serverNumber, 8192);
  for (const std::string& command : server.commands()) {
    std::size_t space = command.find(' ');
    if (space == std::string::npos) continue;
    // atoi of a word that is not a number, as in "USER anna", gives 0 and passes, so only commands
    // that name a message can fail this check.
    EXPECT_LE(std::atoi(command.c_str() + space + 1), 8192) << command;
  }
}

TEST_F(MailFetcherTest, DeliversIntoInAndFinishesTheSlot) {
  const std::vector<std::string> messages = {
      mail("deliver me", "..not a terminator\r\n.\r\nx\r\n")};
  const int n = addBox("anna", messages);
  // Keep a delivered slot 3 days.
  RecordFile profile;
  profile.setDirectory(folder.root());
  profile.setName(*findProfile(folder.root(), "Standart 1"));
  ASSERT_TRUE(profile.load());
  profile.setByte(3, profile_field::kHoldDays + 2);
  ASSERT_TRUE(profile.save());

  const std::uint32_t word = staging::kNotSpam | staging::kAnnounceSound | staging::kAnnounceWizi;
  // Now plus two days, as a stamp; a slot held three days must carry a later stamp than this.
  const std::int64_t twoDaysOn = [] {
    DateRecord now = DateRecord::now();
    return now.addDays(2);
  }();
  EXPECT_EQ(fetchOnce(always(word)), kFetchDone);

  // The first delivered message gets number 0 in IN.
  ASSERT_EQ(inFiles(n), std::vector<std::string>{"00000000.msg"});
  EXPECT_EQ(readFile(messagePath(box(n), 0)), FakePopServer::dotStuffed(messages[0]));
  const std::map<int, Slot> staged = slots(n);
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged.at(0).state, SlotState::Finished);
  // The fetcher keeps the analysis's word and adds kWholeMessage once RETR has brought the whole
  // text.
  EXPECT_EQ(staged.at(0).line.flags, word | staging::kWholeMessage);
  EXPECT_EQ(staged.at(0).line.received, FakePopServer::dotStuffed(messages[0]).size());
  EXPECT_GT(staged.at(0).line.stamp, twoDaysOn);
  EXPECT_TRUE(strayFiles(n).empty());
  EXPECT_EQ(transfers(), (std::vector<std::string>{"TOP 1", "RETR 1"}));

  // After the login, the whole fetch, the finishing of the slot and the delivery follow in that
  // order; the last record names the subject as its second text.
  EXPECT_EQ(protocolTypes(), (std::vector<int>{fetch_event::kLoggedIn, fetch_event::kWholeFetched,
                                               fetch_event::kFinished, fetch_event::kDelivered}));
  EXPECT_EQ(protocolRecords().back().second, "deliver me");
  const std::vector<HistoryRecord> records = historyRecords();
  ASSERT_EQ(records.size(), 1u);
  // Delivery adds two events to the message's history record: a fetcher event and a taken event.
  EXPECT_EQ(records[0].eventCount(), 2u);
  EXPECT_EQ(records[0].events[0].type, kHistoryFetcherEvent);
  EXPECT_EQ(records[0].events[1].type, kHistoryMessageTaken);

  const std::vector<std::uint8_t> sound = fileBytes(folder.path(std::string(kSoundQueueName)));
  ASSERT_EQ(sound.size(), kSoundRecordBytes);
  // Bytes 4 to 7 of the single sound record are read as a little-endian 32-bit value and compared
  // with the key of the delivered file.
  EXPECT_EQ(sound[4] | sound[5] << 8 | sound[6] << 16 | sound[7] << 24,
            static_cast<int>(messageKey(messagePath(box(n), 0))));
  // The notice queue appears here, where kAnnounceWizi is set; the spam test below sets only
  // kAnnounceSound and finds no notice queue.
  EXPECT_TRUE(fileExists(folder.path(std::string(kNoticeQueueName))));
}

TEST_F(MailFetcherTest, FetchesTheWholeMessageForAnotherLook) {
  const std::vector<std::string> messages = {mail("look closer"), mail("just deliver")};
  const int n = addBox("anna", messages);
  // Slot 0 is fetched whole first; once it comes back whole, both are delivered.
  std::vector<std::uint32_t> seen;
  std::mutex seenMutex;
  // The lock guards seen against rule calls made at the same time.
  auto rule = [&](int slot, const StagingLine& line) -> std::optional<std::uint32_t> {
    std::lock_guard lock(seenMutex);
    seen.push_back(line.flags);
    // The first look at slot 0 asks for the whole message; every other answer lets the message
    // through as not spam.
    if (slot == 0 && (line.flags & staging::kWholeMessage) == 0) return staging::kFetchWhole;
    // As the analysis worker does, the fetcher's bit stays.
    return (line.flags & staging::kWholeMessage) | staging::kNotSpam;
  };
  EXPECT_EQ(fetchOnce(rule), kFetchDone);
  // Both headers, then slot 0 again with the whole message (in either order).
  std::sort(seen.begin(), seen.end());
  // After sorting: the two first looks at headers carry no flags, and the second look at slot 0
  // carries the request plus the kWholeMessage bit the fetcher set.
  EXPECT_EQ(seen,
            (std::vector<std::uint32_t>{0, 0, staging::kFetchWhole | staging::kWholeMessage}));
  // One RETR each: the message fetched whole is not retrieved again to deliver it.
  std::vector<std::string> got = transfers();
  std::sort(got.begin(), got.end());
  // Sorted, because the order of the boxes' transfers is not fixed; the single RETR 1 shows that
  // slot 0, once fetched whole, is delivered without a second RETR.
  EXPECT_EQ(got, (std::vector<std::string>{"RETR 1", "RETR 2", "TOP 1", "TOP 2"}));
  ASSERT_EQ(inFiles(n).size(), 2u);
  std::vector<std::string> delivered = {readFile(messagePath(box(n), 0)),
                                        readFile(messagePath(box(n), 1))};
  std::sort(delivered.begin(), delivered.end());
  std::vector<std::string> want = messages;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(delivered, want);
  const std::vector<int> types = protocolTypes();
  // kWholeFetched is recorded once for each RETR, two in all.
  EXPECT_EQ(std::count(types.begin(), types.end(), fetch_event::kWholeFetched), 2);
}

TEST_F(MailFetcherTest, WithholdsSpamWithoutFetchingIt) {
  const int n = addBox("anna", {mail("spam")});
  // kSpam lets the slot finish after TOP alone: no RETR is sent and nothing reaches IN.
  EXPECT_EQ(fetchOnce(always(staging::kSpam | staging::kAnnounceSound)), kFetchDone);
  EXPECT_TRUE(inFiles(n).empty());
  const std::map<int, Slot> staged = slots(n);
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_EQ(staged.at(0).state, SlotState::Finished);
  EXPECT_EQ(staged.at(0).line.flags, staging::kSpam | staging::kAnnounceSound);
  EXPECT_EQ(transfers(), std::vector<std::string>{"TOP 1"});
  EXPECT_EQ(protocolTypes(), (std::vector<int>{fetch_event::kLoggedIn, fetch_event::kFinished}));
  // The sound bit still queues one sound record even though the message was withheld.
  EXPECT_EQ(fileBytes(folder.path(std::string(kSoundQueueName))).size(), kSoundRecordBytes);
  EXPECT_FALSE(fileExists(folder.path(std::string(kNoticeQueueName))));
}

TEST_F(MailFetcherTest, AFullInFolderKeepsTheMessageWaitingInItsSlot) {
  const int n = addBox("anna", {mail("waits")});
  // Numbers 0 to kMaxInNumber are all taken, so the fetcher has no free number in IN to deliver
  // into.
  for (int i = 0; i <= kMaxInNumber; ++i)
    writeFile(messagePath(box(n), i), "waiting " + std::to_string(i));
  // Frees a number once the message sits whole in its ".hdr" file.
  std::thread client([&] {
    const std::string classified = slotFilePath(box(n), 0, SlotState::Classified);
    // The client waits up to about ten seconds (5000 tries of 2 ms) for the Classified slot to
    // hold more than a record line and to contain the body text "Hello.", which shows that the
    // whole message is kept in the slot while it waits.
    for (int tries = 0; tries < 5000; ++tries) {
      const std::string bytes = readFile(classified);
      if (bytes.size() > kStagingLineBytes + 30 && bytes.find("Hello.") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Freeing 4711 is the only change; the fetcher must find that number and deliver into it.
    fs::remove(messagePath(box(n), 4711));
  });
  EXPECT_EQ(fetchOnce(always(staging::kNotSpam)), kFetchDone);
  client.join();
  EXPECT_EQ(readFile(messagePath(box(n), 4711)), FakePopServer::dotStuffed(mail("waits")));
  // The neighbouring number is untouched, so delivery took only the freed number.
  EXPECT_EQ(readFile(messagePath(box(n), 4712)), "waiting 4712");
  EXPECT_EQ(slots(n).at(0).state, SlotState::Finished);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"TOP 1", "RETR 1"}));
}

TEST_F(MailFetcherTest, KeepsAnIdleConnectionAlive) {
  const int n = addBox("anna", {mail("slow")});
  // The rule below takes 150 ms per decision, far longer than the 20 ms keep-alive period.
  timing.keepAliveMs = 20;
  auto rule = [](int, const StagingLine&) -> std::optional<std::uint32_t> {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return staging::kSpam;
  };
  EXPECT_EQ(fetchOnce(rule), kFetchDone);
  EXPECT_EQ(slots(n).at(0).state, SlotState::Finished);
  const std::vector<std::string> commands = server.commands();
  // While it waits for the decision the fetcher sends LIST 1 on the idle connection; at least
  // three of them are required.
  EXPECT_GE(std::count(commands.begin(), commands.end(), "LIST 1\r\n"), 3);
}

TEST_F(MailFetcherTest, ServerFaultsEndTheFetchAndLeaveNothingHalfWritten) {
  struct Case {
    const char* name;
    PopFaults faults;
    // Cases with decide set first stage both messages without the fault, so the fault lands in the
    // RETR that delivery needs.
    bool decide;  // the analysis asks for delivery, so the fault hits a RETR
  };
  std::string longGreeting(3000, 'x');
  const Case cases[] = {
      {"GreetingRefused", greetingFault("-ERR go away\r\n"), false},
      {"GreetingGarbage", greetingFault("\x01\x02\xff garbage\r\n"), false},
      {"GreetingOverLong", greetingFault(longGreeting + "\r\n"), false},
      {"StatGarbage", statFault("+OK lots\r\n"), false},
      {"ListSizeAllOnes", listFault(2, "4294967295"), false},
      {"ListSizeGarbage", listFault(1, "12x"), false},
      {"ClosedInTop", cutFault(30), false},
      {"ClosedInRetr", cutFault(60), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(box(1));
    // The first message has a 200-byte body, so its RETR answer runs past the cut at 60 bytes.
    ASSERT_EQ(addBox("anna", {mail("a", std::string(200, 'b') + "\r\n"), mail("b")}), 1);
    std::size_t stagedBefore = 0;
    if (c.decide) {
      ASSERT_EQ(fetchOnce(), kFetchDone);  // staged without the fault
      stagedBefore = slots(1).size();
    }
    server.setFaults(c.faults);
    // Every fault makes the fetch report kFetchFailed instead of kFetchDone.
    EXPECT_EQ(fetchOnce(c.decide ? always(staging::kNotSpam) : TestAnalysis::Rule{}), kFetchFailed);
    // Faults are cleared, so the next case's first fetch runs against a working server.
    server.setFaults({});
    EXPECT_EQ(flags.get(flag::kFetcherBox), 0);
    EXPECT_EQ(flags.get(flag::kPauseRequest), 0);
    EXPECT_TRUE(strayFiles(1).empty());
    EXPECT_TRUE(inFiles(1).empty());
    // A slot left holds what it held: the header, to be delivered at the next fetch.
    EXPECT_EQ(slots(1).size(), stagedBefore);
  }
}

// Waits up to seconds for predicate to hold.
bool eventually(const std::function<bool()>& predicate, double seconds = 10) {
  // Polls every 2 ms and checks once more after the deadline, so a predicate that turns true at
  // the very end still counts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return predicate();
}

// The worker on a thread of its own, with the analysis played alongside;
// stopped through flag::kFetcherStop when it goes.
class RunningFetcher {
 public:
  // Members are built in declaration order: the analysis and the fetcher exist before thread_
  // starts run(), which relies on both.
  RunningFetcher(EngineFlags& flags, PathBlock& paths, FetcherServices services,
                 FetcherTiming timing, TestAnalysis::Rule rule = {})
      : flags_(flags),
        analysis_(flags, paths.storeDir, std::move(rule)),
        fetcher_(flags, paths, services, std::move(timing)),
        thread_([this] { fetcher_.run(); }) {}
  // The destructor stops and joins the thread before any member is destroyed; otherwise a running
  // thread would outlive the fetcher it uses.
  ~RunningFetcher() { stop(); }
  // Seconds the worker took to end after flag::kFetcherStop.
  double stop() {
    const auto start = std::chrono::steady_clock::now();
    // The stop word is raised before the join; the tests expect the worker to end within a second.
    flags_.set(flag::kFetcherStop, 1);
    if (thread_.joinable()) thread_.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  EngineFlags& flags_;
  TestAnalysis analysis_;
  MailFetcher fetcher_;
  std::thread thread_;
};

TEST_F(MailFetcherTest, RequestsAndIntervalsDecideWhichBoxIsFetched) {
  // A fake clock in microseconds; the worker reads time only through timing.clock, so the test
  // decides when a box is due.
  std::atomic<std::int64_t> now{1'000'000'000};
  timing.clock = [&now] { return now.load(); };
  addBox("anna", {mail("a")}, 0, true);   // entry 0: at start only
  addBox("bert", {mail("b")}, 0, false);  // entry 1: on request only
  addBox("carl", {mail("c")}, 5, false);  // entry 2: every 5 minutes
  const auto logins = [&] {
    return std::vector<int>{server.logins("anna"), server.logins("bert"), server.logins("carl")};
  };
  const auto passEnds = [&] {
    const std::vector<int> types = protocolTypes();
    return std::count(types.begin(), types.end(), fetch_event::kPassEnd);
  };
  RunningFetcher running(flags, paths, services(), timing);

  ASSERT_TRUE(eventually([&] { return passEnds() == 1; }));
  EXPECT_EQ(logins(), (std::vector<int>{1, 0, 0}));
  // After the pass that served this request, only bert has logged in again, and the request word
  // reads 0.
  flags.set(flag::kCheckNow, 2 + 1);
  ASSERT_TRUE(eventually([&] { return passEnds() == 2; }));
  EXPECT_EQ(logins(), (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(flags.get(flag::kCheckNow), 0);
  // Only carl is ever due by time.
  now += 1000 * kMicrosPerMinute;
  ASSERT_TRUE(eventually([&] { return passEnds() == 3; }));
  EXPECT_EQ(logins(), (std::vector<int>{1, 1, 1}));
  // While idle, a box waits for its full interval.
  now += 5 * kMicrosPerMinute - 1'000'000;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(passEnds(), 3);
  // Two more seconds cross the interval, so carl is fetched a second time.
  now += 2'000'000;
  ASSERT_TRUE(eventually([&] { return passEnds() == 4; }));
  EXPECT_EQ(logins(), (std::vector<int>{1, 1, 2}));
  // This request brings a pass in which all three boxes log in.
  flags.set(flag::kCheckNow, 1);
  ASSERT_TRUE(eventually([&] { return passEnds() == 5; }));
  EXPECT_EQ(logins(), (std::vector<int>{2, 2, 3}));
  const std::vector<int> types = protocolTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), fetch_event::kPassStart), 5);
  // Five passes were started; the worker ends within a second of the stop.
  EXPECT_LT(running.stop(), 1.0);
}

// The idle wait sleeps until the first interval ends; only the wake-up of a
// check-now request or of the stop ends it sooner.
TEST_F(MailFetcherTest, ARequestAndAStopEndTheIdleWaitAtOnce) {
  // Left to itself, the idle wait would last ten minutes, so pass 2 arriving within eventually's
  // ten seconds can only come from the request.
  timing.idleLongestMs = 600'000;
  addBox("anna", {mail("a")}, 0, true);
  addBox("bert", {mail("b")}, 60, false);
  const auto passEnds = [&] {
    const std::vector<int> types = protocolTypes();
    return std::count(types.begin(), types.end(), fetch_event::kPassEnd);
  };
  RunningFetcher running(flags, paths, services(), timing);
  ASSERT_TRUE(eventually([&] { return passEnds() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  flags.set(flag::kCheckNow, 2 + 1);
  ASSERT_TRUE(eventually([&] { return passEnds() == 2; }));
  EXPECT_EQ(server.logins("anna"), 1);
  EXPECT_EQ(server.logins("bert"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The stop likewise ends the ten-minute wait, in under a second.
  EXPECT_LT(running.stop(), 1.0);
}

// Option bits beyond 1 to 3 in "box.log" field 9 are not a due mark: the box
// is fetched at start, then the worker idles until asked (it used to pass
// over its boxes without end, reading the clock on every round).
TEST_F(MailFetcherTest, AnOptionOutsideItsRangeDoesNotKeepTheWorkerPassing) {
  const int n = addBox("anna", {mail("a")});
  RecordFile record;
  ASSERT_TRUE(loadBox(folder.root(), n, record));
  // Stores a value outside the range 1 to 3 in the option field of "box.log".
  record.setByte(8 | 3, box_field::kOption);
  ASSERT_TRUE(record.save());
  std::atomic<int> clockReads{0};
  // The clock never moves, so no box ever becomes due by time; each read is counted.
  timing.clock = [&clockReads] {
    ++clockReads;
    return std::int64_t{1'000'000'000};
  };
  const auto passEnds = [&] {
    const std::vector<int> types = protocolTypes();
    return std::count(types.begin(), types.end(), fetch_event::kPassEnd);
  };
  RunningFetcher running(flags, paths, services(), timing);
  ASSERT_TRUE(eventually([&] { return passEnds() == 1; }));
  const int readsAfterPass = clockReads.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // An idle round reads the clock once per box; a busy loop thousands of times.
  EXPECT_LT(clockReads.load() - readsAfterPass, 100);
  flags.set(flag::kCheckNow, 1);
  ASSERT_TRUE(eventually([&] { return passEnds() == 2; }));
  // A request still fetches the box, so the odd option did not disable it.
  EXPECT_EQ(server.logins("anna"), 2);
}

TEST_F(MailFetcherTest, AFailingBoxIsTriedThreeTimesThenWaits) {
  addBox("anna", {mail("a")});
  server.setFaults(greetingFault("-ERR busy\r\n"));
  RunningFetcher running(flags, paths, services(), timing);
  // Five protocol records mark the end of the pass: its start, three retries and its end.
  ASSERT_TRUE(eventually([&] { return protocolTypes().size() == 5; }));
  // The extra 200 ms shows that no fourth try follows soon after the third.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(protocolTypes(),
            (std::vector<int>{fetch_event::kPassStart, fetch_event::kRetry, fetch_event::kRetry,
                              fetch_event::kRetry, fetch_event::kPassEnd}));
  // Each try opens one session, three in all.
  EXPECT_EQ(server.sessions(), 3);
  EXPECT_EQ(flags.get(flag::kFetcherBox), 0);
}

// The named command gets an answer that does not end; the server counts the bytes it sent in
// endlessBytes.
PopFaults endlessFault(std::string transfer) {
  PopFaults faults;
  faults.endlessTransfer = std::move(transfer);
  return faults;
}

TEST_F(MailFetcherTest, AnEndlessHeaderIsCutAtItsLimitAndTheBoxGoesOnAtTheNextCheck) {
  const int n = addBox("anna", {mail("a"), mail("b")});
  server.setFaults(endlessFault("TOP 2"));
  RunningFetcher running(flags, paths, services(), timing);
  const auto retries = [&] {
    std::vector<ProtocolRecord> found;
    for (const ProtocolRecord& record : protocolRecords()) {
      if (record.type == fetch_event::kRetry) found.push_back(record);
    }
    return found;
  };
  // All three tries fail on the header of message 2; up to 30 s are allowed for the megabytes they
  // read.
  ASSERT_TRUE(eventually([&] { return retries().size() == 3; }, 30));
  for (const ProtocolRecord& record : retries()) {
    EXPECT_EQ(record.first, "TOP 2: over 1048576 bytes");
  }
  // Three tries of about a megabyte each, not the server's endless supply.
  EXPECT_LT(server.endlessBytes(), FakePopServer::kEndlessCap);
  // Message 1 was staged before the endless header began; the cut header leaves neither a slot nor
  // a temporary file behind.
  EXPECT_EQ(slots(n).size(), 1u);
  EXPECT_TRUE(strayFiles(n).empty());

  server.setFaults({});
  // A request that lands while the failed pass is still ending is cleared
  // with it, as any request during a pass is: ask again until a pass takes it.
  ASSERT_TRUE(eventually(
      [&] {
        // The request is raised again whenever it reads 0, until a pass stages message 2.
        if (flags.get(flag::kCheckNow) == 0) flags.set(flag::kCheckNow, 1);
        return slots(n).size() == 2;
      },
      30));
}

TEST_F(MailFetcherTest, AnEndlessMessageIsCutAtItsLimitAndDeliveredWhenItEnds) {
  const int n = addBox("anna", {mail("a"), mail("b")});
  // A clean first fetch stages both messages, so the second fetch reaches delivery and the endless
  // RETR 1.
  ASSERT_EQ(fetchOnce(), kFetchDone);
  server.setFaults(endlessFault("RETR 1"));
  EXPECT_EQ(fetchOnce(always(staging::kNotSpam)), kFetchFailed);
  // The cut bounds what was read: less than the server's cap.
  EXPECT_LT(server.endlessBytes(), FakePopServer::kEndlessCap);
  EXPECT_TRUE(strayFiles(n).empty());
  EXPECT_TRUE(inFiles(n).empty());

  server.setFaults({});
  // With the fault gone, both staged messages are delivered.
  EXPECT_EQ(fetchOnce(always(staging::kNotSpam)), kFetchDone);
  EXPECT_EQ(inFiles(n).size(), 2u);
}

TEST_F(MailFetcherTest, ASilentServerHoldsTheOtherBoxesForOneReplyLimit) {
  // The mail socket's deadline is far longer than the reply limit: a box that
  // had to wait for it would not arrive in the time given below.
  timing.socketTimeoutSeconds = 600;
  // A one-second reply limit against a 600-second socket deadline: the second box arriving within
  // 20 s shows that the reply limit ended the silent wait.
  timing.replyTimeoutSeconds = 1;
  FakePopServer silent;
  PopFaults faults;
  faults.silentAfterGreeting = true;
  silent.setFaults(faults);
  addBoxOn(silent, "anna", {mail("a")});
  const int second = addBox("bert", {mail("b")});
  RunningFetcher running(flags, paths, services(), timing);
  ASSERT_TRUE(eventually([&] { return slots(second).size() == 1; }, 20));
  // Tried once in the pass, and the protocol says why.
  EXPECT_EQ(silent.sessions(), 1);
  const std::vector<ProtocolRecord> records = protocolRecords();
  const auto retry = std::find_if(records.begin(), records.end(), [](const ProtocolRecord& r) {
    return r.type == fetch_event::kRetry;
  });
  ASSERT_NE(retry, records.end());
  // The retry record names the time-out and the command that waited, TOP.
  EXPECT_EQ(retry->first, "time-out in TOP");
}

TEST_F(MailFetcherTest, GoesOnlineAsTheProfileAllows) {
  struct Case {
    const char* name;
    bool online;
    bool dialAllowed;  // field 415
    bool dialWorks;
    std::uint8_t hangUpField;  // field 416
    int wantLogins;
    bool wantDial;
    int wantHangUps;
  };
  const Case cases[] = {
      {"OnlineAlready", true, false, false, 1, 1, false, 0},
      {"OnlineAlreadyField416Zero", true, false, false, 0, 1, false, 1},
      {"OfflineMayNotDial", false, false, true, 1, 0, false, 0},
      {"OfflineDials", false, true, true, 1, 1, true, 1},
      {"OfflineDialsAndStaysOnline", false, true, true, 0, 1, true, 0},
      {"OfflineDialFails", false, true, false, 1, 0, true, 0},
  };
  // One box is created and the dial entry's four texts are written once; each case then changes
  // only the dial flag and byte.
  addBox("anna", {mail("a")});
  RecordFile profile;
  profile.setDirectory(folder.root());
  profile.setName(*findProfile(folder.root(), "Standart 1"));
  ASSERT_TRUE(profile.load());
  profile.setText("Provider", profile_field::kDialFirst);
  profile.setText("555-0100", profile_field::kDialFirst + 1);
  profile.setText("dialuser", profile_field::kDialFirst + 2);
  profile.setText("dialpass", profile_field::kDialFirst + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    profile.setFlag(c.dialAllowed, profile_field::kDialFlag);
    profile.setByte(c.hangUpField, profile_field::kDialByte);
    ASSERT_TRUE(profile.save());
    // Flags and the fake remote are reset, so each case counts only its own logins, dials and
    // hang-ups.
    flags.clearAll();
    remote.online = c.online;
    remote.dialSucceeds = c.dialWorks;
    remote.dials = 0;
    remote.hangUps = 0;
    const int loginsBefore = server.logins("anna");
    {
      // The worker lives inside this scope and is stopped when the scope ends, before the counts
      // are checked.
      RunningFetcher running(flags, paths, services(), timing);
      if (c.wantLogins > 0) {
        // Cases that expect a login wait until it happens and the hang-up count has been reached.
        ASSERT_TRUE(eventually([&] {
          return remote.hangUps == c.wantHangUps && server.logins("anna") > loginsBefore;
        }));
      }
      // For cases that expect no login, these 100 ms let a login that should not happen show up
      // before the stop.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(server.logins("anna") - loginsBefore, c.wantLogins);
    EXPECT_EQ(remote.dials > 0, c.wantDial);
    // In the table, a hang-up follows only when field 416 is 0 and the line was already online, or
    // when it is 1 and the fetcher dialled; a failed dial brings neither a login nor a hang-up.
    EXPECT_EQ(remote.hangUps, c.wantHangUps);
    if (c.wantDial) {
      // The dial uses the four texts stored from kDialFirst onward, in their order.
      EXPECT_EQ(remote.lastDial.entry, "Provider");
      EXPECT_EQ(remote.lastDial.number, "555-0100");
      EXPECT_EQ(remote.lastDial.user, "dialuser");
      EXPECT_EQ(remote.lastDial.password, "dialpass");
    }
  }
}

}  // namespace
}  // namespace qg
