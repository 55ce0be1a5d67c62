/*
 * Tests the shared engine state: a bounded array of integer flags, the table of workers whose
 * running and stop flags carry a stop handshake, a slot table of thread handles, status bytes
 * copied into settings fields and back, and path and viewer-command texts held in bounded buffers.
 * The worker and fetcher tests run real threads that share only the flags or the status bytes with
 * the main thread, so those tests also check that this sharing holds up under concurrent use.
 */
#include "engine/engine_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "test_folder.h"

namespace qg {
namespace {

TEST(EngineState, FlagsStartClearAndIgnoreNumbersOutsideTheArray) {
  EngineState state;
  // A new state reads 0 for every flag from 0 to kCount - 1.
  for (int k = 0; k < EngineFlags::kCount; ++k) ASSERT_EQ(state.flags.get(k), 0);
  // flag::kCheckNow is number 44, as the read below shows; 99 keeps what is written while 100 and
  // -1 are dropped, and reading them gives 0 instead of failing.
  state.flags.set(flag::kCheckNow, 7);
  state.flags.set(99, -1);
  state.flags.set(100, 5);
  state.flags.set(-1, 5);
  EXPECT_EQ(state.flags.get(44), 7);
  EXPECT_EQ(state.flags.get(99), -1);
  EXPECT_EQ(state.flags.get(100), 0);
  EXPECT_EQ(state.flags.get(-1), 0);
  // clearAll resets each stored flag, including one set to -1.
  state.flags.clearAll();
  EXPECT_EQ(state.flags.get(44), 0);
  EXPECT_EQ(state.flags.get(99), 0);
}

TEST(EngineState, WorkersOwnDistinctGroupsOfTen) {
  std::set<int> slots;
  for (const WorkerFlags& worker : kWorkers) {
    // Each running flag is a multiple of ten and its stop flag is the very next number.
    EXPECT_EQ(worker.runningFlag % 10, 0);
    EXPECT_EQ(worker.stopFlag, worker.runningFlag + 1);
    slots.insert(worker.slot);
  }
  // No two workers share a thread slot, and none uses the wizard's slot.
  EXPECT_EQ(slots.size(), kWorkers.size());
  EXPECT_EQ(slots.count(thread_slot::kWizard), 0u);
  // The supervisor stops the local servers first and the DNSBL checker last.
  EXPECT_EQ(kWorkers.front().stopFlag, flag::kPop3Stop);
  EXPECT_EQ(kWorkers.back().stopFlag, flag::kDnsblStop);
}

TEST(EngineState, WorkersStopWhenTheirStopFlagIsSeen) {
  EngineState state;
  for (const WorkerFlags& worker : kWorkers) {
    // Each thread raises its running flag, yields until its stop flag is nonzero, then lowers the
    // running flag; the worker is captured by copy, so its flag numbers outlive the loop variable.
    std::thread thread([&flags = state.flags, worker] {
      flags.set(worker.runningFlag, 1);
      while (flags.get(worker.stopFlag) == 0) std::this_thread::yield();
      flags.set(worker.runningFlag, 0);
    });
    // On success place must leave the local thread not joinable, since destroying a joinable
    // std::thread at the end of this iteration would end the program.
    ASSERT_TRUE(state.threadHandles.place(worker.slot, thread));
  }
  std::thread extra([] {});
  // A refused place leaves the thread with the caller, which is why extra is joined here.
  EXPECT_FALSE(state.threadHandles.place(thread_slot::kFetcher, extra));  // slot taken
  EXPECT_FALSE(state.threadHandles.place(ThreadTable::kSlots, extra));
  extra.join();

  // The handles are closed only after allWorkersStopped is true, so every thread has already left
  // its loop.
  requestWorkerStops(state.flags);
  while (!allWorkersStopped(state.flags)) std::this_thread::yield();
  state.threadHandles.closeAll();
  for (int k = 0; k < ThreadTable::kSlots; ++k) EXPECT_FALSE(state.threadHandles.occupied(k));
}

// The fetcher counts its fetches while the main thread saves the settings;
// under ThreadSanitizer a plain byte array here was a data race.
TEST(EngineState, StatusBytesAreSavedWhileTheFetcherCounts) {
  TestFolder home;
  EngineState state;
  state.paths.setProgramDir(home.root());
  state.attachSettings();
  std::atomic<bool> done{false};
  std::thread fetcher([&] {
    // Each pass reads the byte and writes it back plus one; with no other writer the count ends at
    // 2000 mod 256, which is 208.
    for (int i = 0; i < 2000; ++i) {
      const std::uint8_t count = state.paths.statusBytes.get(kFetchCounterIndex);
      state.paths.statusBytes.set(kFetchCounterIndex, static_cast<std::uint8_t>(count + 1));
    }
    done = true;
  });
  while (!done) EXPECT_TRUE(state.statusBytesToSettings());
  fetcher.join();
  // One more copy after join picks up the final count.
  EXPECT_TRUE(state.statusBytesToSettings());
  EXPECT_EQ(state.settings.getByte(kStatusFieldBase + kFetchCounterIndex), 2000 % 256);
  // Index kStatusByteCount is past the end and reads 0.
  EXPECT_EQ(state.paths.statusBytes.get(kStatusByteCount), 0);  // past the end
}

TEST(EngineState, PathTextsAreCutToTheBufferLimit) {
  PathBlock paths;
  // 600 bytes exceeds kPathTextLimit, so the text is cut to that limit; the store text below holds
  // a NUL and is cut there, leaving "/home/u".
  paths.setProgramDir(std::string(600, 'p'));
  paths.setStoreDir(std::string("/home/u\0tail", 12));
  paths.setListDir("/home/u/lists");
  EXPECT_EQ(paths.programDir.size(), kPathTextLimit);
  EXPECT_EQ(paths.storeDir, "/home/u");
  EXPECT_EQ(paths.listDir, "/home/u/lists");
}

TEST(EngineState, ViewerQuitHandshake) {
  std::string command;
  writeViewerCommand(command, kViewerIdle);
  EXPECT_EQ(viewerCommandWord(command), "NO WIEV");
  EXPECT_FALSE(viewerHasQuit(command));

  writeViewerCommand(command, kViewerQuit);
  EXPECT_EQ(viewerCommandWord(command), "QUIT");
  EXPECT_FALSE(viewerHasQuit(command));  // "NO WIEV" leaves "IEV" behind, not "_END_"

  // The answer lies past the NUL that ends "QUIT", so writing the same word again leaves it in
  // place.
  acknowledgeViewerQuit(command);
  EXPECT_EQ(command.substr(0, 10), std::string("QUIT\0_END_", 10));
  EXPECT_TRUE(viewerHasQuit(command));
  // The main loop writes "QUIT" on every pass; the answer must survive it.
  writeViewerCommand(command, kViewerQuit);
  EXPECT_TRUE(viewerHasQuit(command));

  // A 700-byte command is cut to kPathTextLimit as a word, and the whole buffer stays within
  // kPathBytes.
  writeViewerCommand(command, std::string(700, 'x'));
  EXPECT_EQ(viewerCommandWord(command).size(), kPathTextLimit);
  EXPECT_LE(command.size(), kPathBytes);
}

TEST(EngineState, StatusBytesPersistInSettingsFields) {
  TestFolder folder;
  EngineState state;
  state.paths.setProgramDir(folder.root());
  state.attachSettings();
  // Field 2 holds a text that the status copy must leave alone.
  state.settings.setText("kept", 2);
  // Making this field an int makes the copy of byte 3 fail, so statusBytesToSettings returns
  // false; the reload shows the other bytes were still written.
  state.settings.setInt(-7, kStatusFieldBase + 3);  // wrong type: cannot hold byte 3
  // Byte i gets i * 3 + 1, so byte 2 holds 7.
  for (std::size_t i = 0; i < kStatusByteCount; ++i) {
    state.paths.statusBytes.set(i, static_cast<std::uint8_t>(i * 3 + 1));
  }
  EXPECT_FALSE(state.statusBytesToSettings());
  ASSERT_TRUE(state.settings.save());

  // A fresh state reading the saved file gets back every byte except byte 3, which reads 0 because
  // its field never took it.
  EngineState next;
  next.paths.setProgramDir(folder.root());
  next.attachSettings();
  ASSERT_TRUE(next.settings.load());
  next.statusBytesFromSettings();
  for (std::size_t i = 0; i < kStatusByteCount; ++i) {
    const std::uint8_t want = i == 3 ? 0 : static_cast<std::uint8_t>(i * 3 + 1);
    ASSERT_EQ(next.paths.statusBytes.get(i), want) << "status byte " << i;
  }
  EXPECT_EQ(next.settings.getText(2), "kept");
}

}  // namespace
}  // namespace qg
