/*
 * Tests the Supervisor, which starts, stops and restarts the engine's worker threads for a
 * temporary home folder. FakeWorkers supply the worker bodies, and the hasBox hook reads an atomic
 * the test flips, so no real box files are needed. Tests call start, then tick or
 * applyOutsideRequests, then shutdown or the stepped beginShutdown, shutdownStep and
 * finishShutdown. They then check the settings file, the status bytes and the protocol records
 * left in the home. Start results covered are Started, NoBox, AlreadyRunning, PrepareFailed and
 * BadWorkerTable.
 */
#include "engine/supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/protocol_file.h"
#include "engine/record_file.h"
#include "platform/file_listing.h"
#include "test_folder.h"

namespace qg {
namespace {

// Stand-ins for the eight workers: each counts its starts, waits for its stop flag and
// notes when the stop flags ahead of it in the stop order were not yet set.
struct FakeWorkers {
  // One counter per entry of kWorkers, in table order; a restart brings a count to 2.
  std::array<std::atomic<int>, kWorkers.size()> starts{};
  // Set by any worker that, once its own stop flag is set, still finds the stop flag of a worker
  // before it clear.
  std::atomic<bool> stopOrderBroken{false};

  // Builds a table in kWorkers order, each entry named "qg-test". Each body counts one start, then
  // polls its own stop flag every millisecond. After that it checks that every worker before it in
  // the table already has its stop flag set, so the supervisor must set stop flags in table order.
  WorkerTable table() {
    WorkerTable workers;
    for (std::size_t i = 0; i < kWorkers.size(); ++i) {
      // i is captured by value, so each body keeps its own index after the loop ends.
      workers[i] = WorkerSpec{kWorkers[i], "qg-test", [this, i](EngineState& state) {
                                starts[i].fetch_add(1);
                                while (state.flags.get(kWorkers[i].stopFlag) == 0) {
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                }
                                for (std::size_t j = 0; j < i; ++j) {
                                  if (state.flags.get(kWorkers[j].stopFlag) == 0) {
                                    stopOrderBroken = true;
                                  }
                                }
                              }};
    }
    return workers;
  }
  std::vector<int> startCounts() const {
    std::vector<int> counts;
    for (const auto& count : starts) counts.push_back(count.load());
    return counts;
  }
};

// True only when every worker's running flag is exactly 1.
bool allRunning(const EngineFlags& flags) {
  for (const WorkerFlags& worker : kWorkers) {
    if (flags.get(worker.runningFlag) != 1) return false;
  }
  return true;
}

// Polls for up to ten seconds, then fails if a worker is still not running; an ASSERT in a void
// helper returns only from the helper, not from the test.
void waitUntilAllRunning(const EngineFlags& flags) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!allRunning(flags) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(allRunning(flags));
}

// Loads the settings file as saved on disk. EXPECT is used because ASSERT cannot appear in a
// function that returns a value; a failed load yields an empty file, so the later checks fail too.
RecordFile settingsOnDisk(const std::string& home) {
  RecordFile file;
  file.setDirectory(home);
  file.setName(kSettingsFile);
  EXPECT_TRUE(file.load());
  return file;
}

// Collects the record types of every .prt file in the home, in the order the files are listed.
std::vector<std::uint8_t> protocolTypes(const std::string& home) {
  std::vector<std::string> names;
  platform::listFileNames(home, names);
  std::vector<std::uint8_t> types;
  for (const std::string& name : names) {
    // Names shorter than four characters cannot end in .prt.
    if (name.size() < 4 || name.substr(name.size() - 4) != ".prt") continue;
    std::vector<ProtocolRecord> records;
    readProtocolFile(home + "/" + name, records);
    for (const ProtocolRecord& record : records) types.push_back(record.type);
  }
  return types;
}

class SupervisorTest : public ::testing::Test {
 protected:
  // Every test shares this hook. boxPresent starts true, so start finds a box unless a test clears
  // it.
  SupervisorTest() {
    hooks.hasBox = [this](const PathBlock&) { return boxPresent.load(); };
  }

  StartResult start(Supervisor& supervisor) {
    SupervisorOptions options;
    options.homeFolder = home.root();
    return supervisor.start(options);
  }

  TestFolder home;
  EngineState state;
  ProtocolWriter protocol;
  FakeWorkers workers;
  SupervisorHooks hooks;
  std::atomic<bool> boxPresent{true};
};

// With no settings file and no box, start writes the defaults to disk and returns NoBox without
// starting any worker.
TEST_F(SupervisorTest, EmptyHomeGetsDefaultSettingsAndNoWorkerStarts) {
  boxPresent = false;
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  EXPECT_EQ(start(supervisor), StartResult::NoBox);
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 0));

  const RecordFile settings = settingsOnDisk(home.root());
  // Worked numbers for fields 4 and 5: (1024 - 793) / 2 = 115 and (768 - 565) / 2 = 101 in integer
  // division. Fields 6 and 7 hold the window's 793 and 565.
  struct Want {
    std::uint32_t field;
    FieldType type;
    std::int64_t value;
  };
  // The setup window (793 x 565) centred on the assumed 1024 x 768 screen.
  const Want wants[] = {
      {1, FieldType::Byte, 'e'}, {4, FieldType::Int, 115},  {5, FieldType::Int, 101},
      {6, FieldType::Int, 793},  {7, FieldType::Int, 565},  {10, FieldType::Flag, 1},
      {20, FieldType::Short, 1}, {39, FieldType::Int64, 0}, {41, FieldType::Byte, 1},
      {54, FieldType::Byte, 3},  {71, FieldType::Int, -1},
  };
  // Each wanted field is looked up by number, not by position; the defaults hold 48 fields, first
  // 1 and last 71.
  const std::vector<StoredField> fields = settings.fields();
  for (const Want& want : wants) {
    SCOPED_TRACE(want.field);
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const StoredField& f) { return f.number == want.field; });
    ASSERT_NE(found, fields.end());
    EXPECT_EQ(found->type, want.type);
    EXPECT_EQ(found->value, want.value);
  }
  // Fields 2 and 3 hold the home folder as text.
  EXPECT_EQ(settings.getText(2), home.root());
  EXPECT_EQ(settings.getText(3), home.root());
  EXPECT_EQ(settings.typeOf(35), FieldType::Text);
  // Field 42 is not among the defaults.
  EXPECT_FALSE(settings.typeOf(42).has_value());
  // The status bytes of a new file are stored only at the first exit.
  EXPECT_FALSE(settings.typeOf(kStatusFieldBase).has_value());
  ASSERT_EQ(fields.size(), 48u);
  EXPECT_EQ(fields.front().number, 1u);
  EXPECT_EQ(fields.back().number, 71u);
}

// Run twice. When the noBox hook makes a box, start goes on and returns Started; when it does not,
// start returns NoBox. Either way the hook is called exactly once, so the box is looked for once
// more after it and the hook is not called again.
TEST_F(SupervisorTest, NoBoxHookGetsOneChanceBeforeTheStartGivesUp) {
  for (const bool hookMakesBox : {true, false}) {
    SCOPED_TRACE(hookMakesBox);
    EngineState fresh;
    FakeWorkers fakes;
    boxPresent = false;
    int calls = 0;
    SupervisorHooks withWizard = hooks;
    // The hook returns true both times; the box presence after it decides the result.
    withWizard.noBox = [&](EngineState&) {
      ++calls;
      boxPresent = hookMakesBox;
      return true;
    };
    Supervisor supervisor(fresh, protocol, fakes.table(), withWizard);
    SupervisorOptions options;
    options.homeFolder = home.root();
    EXPECT_EQ(supervisor.start(options), hookMakesBox ? StartResult::Started : StartResult::NoBox);
    EXPECT_EQ(calls, 1);
    // Only a started supervisor is shut down.
    if (hookMakesBox) {
      EXPECT_TRUE(supervisor.shutdown());
    }
  }
}

// prepare is called after the settings are on disk and the paths are set, but before the box is
// looked for, so a box it makes is found. A second supervisor on the same home gets AlreadyRunning
// without calling prepare. A prepare that returns false ends start with PrepareFailed before any
// worker starts.
TEST_F(SupervisorTest, PrepareHookRunsUnderTheLockBeforeTheBoxScan) {
  boxPresent = false;
  int calls = 0;
  SupervisorHooks preparing = hooks;
  preparing.prepare = [&](EngineState& prepared) {
    ++calls;
    // The settings are on disk and the paths set; the box the hook makes is found.
    EXPECT_EQ(prepared.paths.storeDir, home.root());
    EXPECT_EQ(settingsOnDisk(home.root()).getText(2), home.root());
    boxPresent = true;
    return true;
  };
  {
    // The first supervisor shuts down and leaves scope inside this block, so the home is free
    // again for the refused supervisor below.
    Supervisor first(state, protocol, workers.table(), preparing);
    ASSERT_EQ(start(first), StartResult::Started);
    EXPECT_EQ(calls, 1);

    // A second copy never gets to prepare anything in the first one's home.
    EngineState otherState;
    FakeWorkers otherWorkers;
    Supervisor second(otherState, protocol, otherWorkers.table(), preparing);
    EXPECT_EQ(start(second), StartResult::AlreadyRunning);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(first.shutdown());
  }

  EngineState refusedState;
  FakeWorkers refusedWorkers;
  SupervisorHooks refusing = hooks;
  refusing.prepare = [](EngineState&) { return false; };
  Supervisor refused(refusedState, protocol, refusedWorkers.table(), refusing);
  EXPECT_EQ(start(refused), StartResult::PrepareFailed);
  EXPECT_EQ(refusedWorkers.startCounts(), std::vector<int>(kWorkers.size(), 0));
}

// The home stays held from start until shutdown: the second supervisor starts none of its workers.
// Once the first has shut down and gone out of scope, a third start on the same home succeeds.
TEST_F(SupervisorTest, SecondCopyOnTheSameHomeIsRefusedUntilTheFirstEnds) {
  {
    Supervisor first(state, protocol, workers.table(), hooks);
    ASSERT_EQ(start(first), StartResult::Started);
    EngineState otherState;
    FakeWorkers otherWorkers;
    Supervisor second(otherState, protocol, otherWorkers.table(), hooks);
    EXPECT_EQ(start(second), StartResult::AlreadyRunning);
    EXPECT_EQ(otherWorkers.startCounts(), std::vector<int>(kWorkers.size(), 0));
    EXPECT_TRUE(first.shutdown());
  }
  EngineState laterState;
  FakeWorkers laterWorkers;
  Supervisor later(laterState, protocol, laterWorkers.table(), hooks);
  EXPECT_EQ(start(later), StartResult::Started);
  EXPECT_TRUE(later.shutdown());
}

// Field 2 is reset to the home, while field 500 and the language byte 'r' in field 1 are kept.
// Status byte 3, saved as field kStatusFieldBase + 3, is loaded into statusBytes. The language
// loaded follows field 1, so text 1 reads "Pry".
TEST_F(SupervisorTest, StartResetsTheFoldersKeepsOtherSettingsAndLoadsStatusAndLanguage) {
  RecordFile before;
  before.setDirectory(home.root());
  before.setName(kSettingsFile);
  before.setByte('r', 1);
  before.setText("/somewhere/else", 2);
  before.setText("kept", 500);
  before.setByte(42, kStatusFieldBase + 3);
  ASSERT_TRUE(before.save());
  {
    // Sections "e" and "r", one text each.
    const std::vector<std::uint8_t> bytes = {12, 0, 0, 0, 'e', 1, 0, 0, 0, 'H', 'i', 0,  //
                                             25, 0, 0, 0, 'r', 1, 0, 0, 0, 'P', 'r', 'y', 0};
    // Written in binary mode so every byte reaches the file unchanged.
    std::ofstream(home.path("language.dat"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);

  EXPECT_EQ(state.paths.programDir, home.root());
  EXPECT_EQ(state.paths.storeDir, home.root());
  EXPECT_EQ(state.paths.listDir, home.root());
  // The viewer command starts out idle.
  EXPECT_EQ(viewerCommandWord(state.paths.viewerCommand), kViewerIdle);
  EXPECT_EQ(state.paths.statusBytes.get(3), 42);
  // Status bytes absent from the file read as 0.
  EXPECT_EQ(state.paths.statusBytes.get(4), 0);
  EXPECT_EQ(supervisor.language().text(1), "Pry");
  EXPECT_EQ(state.flags.get(flag::kEngineRunning), 1);
  const RecordFile saved = settingsOnDisk(home.root());
  EXPECT_EQ(saved.getText(2), home.root());
  EXPECT_EQ(saved.getText(500), "kept");
  EXPECT_EQ(saved.getByte(1), 'r');
  EXPECT_TRUE(supervisor.shutdown());
}

// Two bad settings files: one that is not a record file at all, and one whose field 2 is an int
// where text is expected. Both are replaced by the defaults, so the language byte becomes 'e'
// although the mistyped file held 'u', and the store folder is the home.
TEST_F(SupervisorTest, UnreadableOrMistypedSettingsAreReplacedByTheDefaults) {
  struct Case {
    const char* name;
    bool damaged;  // else: field 2 holds a number, so the store folder cannot be set
  };
  for (const Case& c : {Case{"damaged", true}, Case{"mistyped", false}}) {
    SCOPED_TRACE(c.name);
    // A folder of its own per case, so the cases share neither a settings file nor the home's
    // hold.
    TestFolder folder;
    if (c.damaged) {
      std::ofstream(folder.path("set.log")) << "not a record file";
    } else {
      RecordFile before;
      before.setDirectory(folder.root());
      before.setName(kSettingsFile);
      before.setInt(7, 2);
      before.setByte('u', 1);
      ASSERT_TRUE(before.save());
    }
    EngineState fresh;
    FakeWorkers fakes;
    Supervisor supervisor(fresh, protocol, fakes.table(), hooks);
    SupervisorOptions options;
    options.homeFolder = folder.root();
    ASSERT_EQ(supervisor.start(options), StartResult::Started);
    EXPECT_EQ(fresh.paths.storeDir, folder.root());
    const RecordFile saved = settingsOnDisk(folder.root());
    EXPECT_EQ(saved.getText(2), folder.root());
    EXPECT_EQ(saved.getByte(1), 'e');
    EXPECT_TRUE(supervisor.shutdown());
  }
}

// A leave request clears kEngineRunning at once, and the next tick reports Leave. Shutdown then
// stops every worker in table order, each started once, and writes every status byte as a Byte
// field. The check at kStatusFieldBase + 256 reading 200 holds only while kFetchCounterIndex is
// 256. Exactly one start and one end record reach the protocol.
TEST_F(SupervisorTest, ExitStopsEveryWorkerInOrderAndStoresTheStatusBytes) {
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  waitUntilAllRunning(state.flags);
  state.paths.statusBytes.set(0, 7);
  state.paths.statusBytes.set(kFetchCounterIndex, 200);

  // The tick before the request still reports Running.
  EXPECT_EQ(supervisor.tick(), TickResult::Running);
  platform::OutsideRequests leave;
  leave.leave = true;
  supervisor.applyOutsideRequests(leave);
  EXPECT_EQ(state.flags.get(flag::kEngineRunning), 0);
  EXPECT_EQ(supervisor.tick(), TickResult::Leave);
  EXPECT_TRUE(supervisor.shutdown());

  for (const WorkerFlags& worker : kWorkers) {
    EXPECT_EQ(state.flags.get(worker.runningFlag), 0);
    EXPECT_EQ(state.flags.get(worker.stopFlag), 1);
  }
  EXPECT_FALSE(workers.stopOrderBroken);
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 1));
  const RecordFile saved = settingsOnDisk(home.root());
  // All kStatusByteCount bytes are written, zeros included.
  for (std::uint32_t i = 0; i < kStatusByteCount; ++i) {
    ASSERT_EQ(saved.typeOf(kStatusFieldBase + i), FieldType::Byte) << i;
  }
  EXPECT_EQ(saved.getByte(kStatusFieldBase), 7);
  EXPECT_EQ(saved.getByte(kStatusFieldBase + 256), 200);
  EXPECT_EQ(saved.getByte(kStatusFieldBase + 1), 0);
  EXPECT_EQ(protocolTypes(home.root()),
            (std::vector<std::uint8_t>{kProtocolProgramStart, kProtocolProgramEnd}));
}

// Another writer saves language byte 'u' while the supervisor runs. At exit, 'u' is still on disk
// beside status byte 9. Clearing kEngineRunning directly has the same effect as a leave request:
// the tick reports Leave.
TEST_F(SupervisorTest, ExitKeepsSettingsThatAnotherWriterSavedMeanwhile) {
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  RecordFile window = settingsOnDisk(home.root());
  window.setByte('u', 1);
  ASSERT_TRUE(window.save());
  state.paths.statusBytes.set(9, 9);
  state.flags.set(flag::kEngineRunning, 0);
  ASSERT_EQ(supervisor.tick(), TickResult::Leave);
  EXPECT_TRUE(supervisor.shutdown());
  const RecordFile saved = settingsOnDisk(home.root());
  EXPECT_EQ(saved.getByte(1), 'u');
  EXPECT_EQ(saved.getByte(kStatusFieldBase + 9), 9);
}

// Ticks until the stop that a reconfigure began has ended, as an event loop
// would: every tick returns at once.
TickResult tickUntilStopped(Supervisor& supervisor) {
  // Gives up after ten seconds and returns whatever the last tick said, so the caller's check
  // shows the stuck state.
  TickResult result = supervisor.tick();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (result == TickResult::Stopping && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result = supervisor.tick();
  }
  return result;
}

// Entry 3 is the fetcher, as the kFetcherRunning check shows. It stays up after its stop flag
// until fetcherMayStop, so ticks keep returning Stopping with every stop flag already set. Once it
// ends, the tick reports Reconfiguring with cause Requested, the known senders are emptied, and
// ticks repeat Reconfiguring until finishReconfigure(true) restarts all workers. Afterwards every
// flag is 0 except the running flags, so the check-now flag and the left-over analysis word are
// cleared too.
TEST_F(SupervisorTest, ReconfigureStopsInStepsThenRestartsEveryWorkerWithAllFlagsCleared) {
  // The fetcher's stand-in holds on until the test lets it go, so the stop
  // is seen in progress: the ticks come back at once meanwhile.
  std::atomic<bool> fetcherMayStop{false};
  WorkerTable table = workers.table();
  // The original body runs first, so the start count and the stop-order check still happen for
  // this worker.
  const WorkerEntry plain = table[3].run;
  table[3].run = [&, plain](EngineState& s) {
    plain(s);
    while (!fetcherMayStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Supervisor supervisor(state, protocol, table, hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  waitUntilAllRunning(state.flags);
  EXPECT_EQ(state.paths.knownSenders.size(), 4u);  // an empty list: the count word

  platform::OutsideRequests requests;
  requests.reconfigure = true;
  requests.checkNow = true;
  supervisor.applyOutsideRequests(requests);
  EXPECT_EQ(state.flags.get(flag::kCheckNow), 1);
  state.flags.set(flag::kAnalysisBusy, 3);  // a status word a worker left behind
  EXPECT_EQ(supervisor.tick(), TickResult::Stopping);
  EXPECT_EQ(supervisor.tick(), TickResult::Stopping);
  for (const WorkerFlags& worker : kWorkers) EXPECT_EQ(state.flags.get(worker.stopFlag), 1);
  EXPECT_EQ(state.flags.get(flag::kFetcherRunning), 1);
  fetcherMayStop = true;

  EXPECT_EQ(tickUntilStopped(supervisor), TickResult::Reconfiguring);
  EXPECT_EQ(supervisor.restartCause(), RestartCause::Requested);
  EXPECT_TRUE(allWorkersStopped(state.flags));
  EXPECT_TRUE(state.paths.knownSenders.empty());
  EXPECT_EQ(supervisor.tick(), TickResult::Reconfiguring);  // waits for the caller
  EXPECT_FALSE(workers.stopOrderBroken);

  EXPECT_EQ(supervisor.finishReconfigure(true), TickResult::Running);
  waitUntilAllRunning(state.flags);
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 2));
  // Every one of the kCount flags is checked, not only the known ones.
  for (int k = 0; k < EngineFlags::kCount; ++k) {
    bool isRunningFlag = k == flag::kEngineRunning;
    for (const WorkerFlags& worker : kWorkers) isRunningFlag |= k == worker.runningFlag;
    EXPECT_EQ(state.flags.get(k), isRunningFlag ? 1 : 0) << "flag " << k;
  }
  EXPECT_EQ(state.paths.knownSenders.size(), 4u);
  EXPECT_EQ(supervisor.tick(), TickResult::Running);
  EXPECT_TRUE(supervisor.shutdown());
}

// A restart caused by kFilterLoadFailed ends in one of three ways. finishReconfigure(true)
// restarts the workers and clears the flag. finishReconfigure(false) leaves. A leave asked during
// the stop, by clearing kEngineRunning, makes even finishReconfigure(true) leave. In both leaving
// cases no worker starts a second time.
TEST_F(SupervisorTest, ReconfigureEndsAsTheCallerDecidesOrAsALeaveAskedMeanwhile) {
  enum class Ending { Restart, Leave, LeaveAskedWhileStopping };
  for (const Ending ending : {Ending::Restart, Ending::Leave, Ending::LeaveAskedWhileStopping}) {
    SCOPED_TRACE(static_cast<int>(ending));
    TestFolder folder;
    EngineState fresh;
    FakeWorkers fakes;
    Supervisor supervisor(fresh, protocol, fakes.table(), hooks);
    SupervisorOptions options;
    options.homeFolder = folder.root();
    ASSERT_EQ(supervisor.start(options), StartResult::Started);
    waitUntilAllRunning(fresh.flags);
    fresh.flags.set(flag::kFilterLoadFailed, 1);
    // With these quick workers the first tick may already find the stop done, so Reconfiguring is
    // accepted at once; only Stopping goes on to the tick loop.
    TickResult result = supervisor.tick();
    // The leave is asked only after the first tick has begun the stop.
    if (ending == Ending::LeaveAskedWhileStopping) fresh.flags.set(flag::kEngineRunning, 0);
    if (result == TickResult::Stopping) result = tickUntilStopped(supervisor);
    ASSERT_EQ(result, TickResult::Reconfiguring);
    EXPECT_EQ(supervisor.restartCause(), RestartCause::FilterLoadFailed);
    const bool restarts = ending == Ending::Restart;
    EXPECT_EQ(supervisor.finishReconfigure(ending != Ending::Leave),
              restarts ? TickResult::Running : TickResult::Leave);
    if (restarts) {
      waitUntilAllRunning(fresh.flags);
      EXPECT_EQ(fresh.flags.get(flag::kFilterLoadFailed), 0);
      EXPECT_EQ(fakes.startCounts(), std::vector<int>(kWorkers.size(), 2));
    } else {
      EXPECT_TRUE(allWorkersStopped(fresh.flags));
      EXPECT_EQ(fakes.startCounts(), std::vector<int>(kWorkers.size(), 1));
    }
    // Shutdown still succeeds after a reconfigure that left, with every worker already stopped.
    EXPECT_TRUE(supervisor.shutdown());
    EXPECT_TRUE(allWorkersStopped(fresh.flags));
  }
}

// Setting kOpenWizard starts a reconfigure without any outside request. With the box gone,
// finishReconfigure(true) returns LeaveNoBox and no worker starts again.
TEST_F(SupervisorTest, ReconfigureThatFindsNoBoxLeavesWithoutRestarting) {
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  boxPresent = false;
  state.flags.set(flag::kOpenWizard, 1);
  ASSERT_EQ(tickUntilStopped(supervisor), TickResult::Reconfiguring);
  EXPECT_EQ(supervisor.finishReconfigure(true), TickResult::LeaveNoBox);
  EXPECT_TRUE(allWorkersStopped(state.flags));
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 1));
  EXPECT_TRUE(supervisor.shutdown());
}

// After beginShutdown, shutdownStep returns false while any worker runs (here the held sound
// thread) and true once all have stopped. finishShutdown then saves the status bytes, as field
// kStatusFieldBase + 5 shows.
TEST_F(SupervisorTest, ShutdownInStepsWaitsForTheSlowestWorker) {
  std::atomic<bool> soundMayStop{false};
  WorkerTable table = workers.table();
  // The sound thread is held back; its place in the table is looked up, so
  // a worker added to the table does not make the test hold another one.
  const auto sound = static_cast<std::size_t>(
      std::find_if(kWorkers.begin(), kWorkers.end(),
                   [](const WorkerFlags& w) { return w.runningFlag == flag::kSoundRunning; }) -
      kWorkers.begin());
  ASSERT_LT(sound, table.size());
  const WorkerEntry plain = table[sound].run;
  table[sound].run = [&, plain](EngineState& s) {
    plain(s);
    while (!soundMayStop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  Supervisor supervisor(state, protocol, table, hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  waitUntilAllRunning(state.flags);
  state.paths.statusBytes.set(5, 55);
  supervisor.beginShutdown();
  EXPECT_FALSE(supervisor.shutdownStep());
  EXPECT_EQ(state.flags.get(flag::kSoundRunning), 1);
  soundMayStop = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to ten seconds, as an event loop would call shutdownStep on each pass.
  while (!supervisor.shutdownStep() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(allWorkersStopped(state.flags));
  EXPECT_TRUE(supervisor.finishShutdown());
  EXPECT_EQ(settingsOnDisk(home.root()).getByte(kStatusFieldBase + 5), 55);
}

// kLanguageChanged is handled within one tick: the rebuildWindows hook runs once, the flag is
// cleared, and the workers keep running without a restart.
TEST_F(SupervisorTest, LanguageChangeRebuildsTheWindowsWhileTheWorkersRunOn) {
  int rebuilds = 0;
  hooks.rebuildWindows = [&] { ++rebuilds; };
  Supervisor supervisor(state, protocol, workers.table(), hooks);
  ASSERT_EQ(start(supervisor), StartResult::Started);
  waitUntilAllRunning(state.flags);
  state.flags.set(flag::kLanguageChanged, 1);
  EXPECT_EQ(supervisor.tick(), TickResult::Running);
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(state.flags.get(flag::kLanguageChanged), 0);
  EXPECT_TRUE(allRunning(state.flags));
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 1));
  EXPECT_TRUE(supervisor.shutdown());
  // Only the first start of the program is an event; the rebuild is not.
  EXPECT_EQ(protocolTypes(home.root()),
            (std::vector<std::uint8_t>{kProtocolProgramStart, kProtocolProgramEnd}));
}

// Two broken tables: the first two entries swapped, and entry 6 with no body. isValidWorkerTable
// refuses both, and start returns BadWorkerTable. The shared counters stay at 0, so no worker of
// either table started.
TEST_F(SupervisorTest, WorkerTableOutOfOrderOrIncompleteIsRefused) {
  WorkerTable swapped = workers.table();
  std::swap(swapped[0], swapped[1]);
  WorkerTable missing = workers.table();
  missing[6].run = nullptr;
  // A refused start leaves the home free, so the second table also gets BadWorkerTable rather than
  // AlreadyRunning.
  for (WorkerTable* table : {&swapped, &missing}) {
    EXPECT_FALSE(isValidWorkerTable(*table));
    Supervisor supervisor(state, protocol, *table, hooks);
    EXPECT_EQ(start(supervisor), StartResult::BadWorkerTable);
  }
  EXPECT_TRUE(isValidWorkerTable(workers.table()));
  EXPECT_EQ(workers.startCounts(), std::vector<int>(kWorkers.size(), 0));
}

}  // namespace
}  // namespace qg
