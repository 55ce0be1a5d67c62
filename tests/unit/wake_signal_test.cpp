#include "engine/wake_signal.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/engine_state.h"
#include "engine/stop_wait.h"
#include "platform/event_bell.h"

namespace qg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough that a wait which ran to its deadline fails the test's bound.
constexpr auto kLongWait = 60s;

TEST(WakeSignal, AWakeBetweenTheLookAndTheSleepIsNotLost) {
  WakeSignal signal;
  const WakeSignal::Ticket ticket = signal.ticket();
  signal.notify();  // after the look, before the sleep
  const auto start = Clock::now();
  EXPECT_TRUE(signal.waitPast(ticket, start + kLongWait));
  EXPECT_LT(Clock::now() - start, 10s);
  // A fresh ticket sleeps until its deadline.
  EXPECT_FALSE(signal.waitPast(signal.ticket(), Clock::now() + 5ms));
}

TEST(WakeSignal, AnotherThreadsWakeEndsTheSleep) {
  WakeSignal signal;
  const WakeSignal::Ticket ticket = signal.ticket();
  std::thread producer([&] {
    std::this_thread::sleep_for(20ms);
    signal.notify();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(signal.waitPast(ticket, start + kLongWait));
  EXPECT_LT(Clock::now() - start, 10s);
  producer.join();
}

TEST(WakeSignal, OnlyAChangedFlagWordWakes) {
  EngineFlags flags;
  flags.set(flag::kCheckNow, 1);
  WakeSignal::Ticket ticket = flags.changeTicket();
  // The same value again changes nothing: a worker that rewrites its own
  // word at every look must not wake itself into a spin.
  flags.set(flag::kCheckNow, 1);
  EXPECT_FALSE(flags.waitForChange(ticket, 5ms));
  flags.set(flag::kCheckNow, 0);
  EXPECT_TRUE(flags.waitForChange(ticket, kLongWait));
  ticket = flags.changeTicket();
  flags.wake();
  EXPECT_TRUE(flags.waitForChange(ticket, kLongWait));
}

TEST(StopWait, AStopFlagEndsAWaitForChangeAtOnce) {
  EngineFlags flags;
  StopWait wait(flags, flag::kDnsblStop);
  std::thread supervisor([&] {
    std::this_thread::sleep_for(20ms);
    flags.set(flag::kDnsblStop, 1);
  });
  const auto start = Clock::now();
  EXPECT_FALSE(wait.waitForChange(wait.ticket(), kLongWait));
  EXPECT_LT(Clock::now() - start, 10s);
  supervisor.join();
  // Already stopped: no sleep at all.
  EXPECT_FALSE(wait.waitForChange(wait.ticket(), kLongWait));
  // Any other change, or the end of the longest sleep, is no stop.
  flags.set(flag::kDnsblStop, 0);
  EXPECT_TRUE(wait.waitForChange(wait.ticket(), 5ms));
}

// The waits of a worker on the real clock sleep to their deadline, not in
// steps: the stop request has to wake each of them, and a hand-over on the
// sender's signal has to wake its wait.
TEST(StopWait, AStopRequestEndsEveryLongWaitAtOnce) {
  const std::vector<std::pair<const char*, std::function<bool(StopWait&, EngineState&)>>> waits = {
      {"sleepFor", [](StopWait& wait, EngineState&) { return wait.sleepFor(kLongWait); }},
      {"until", [](StopWait& wait, EngineState&) { return wait.until(Clock::now() + kLongWait); }},
      {"untilWoken",
       [](StopWait& wait, EngineState& state) {
         return wait.untilWoken(Clock::now() + kLongWait, state.outgoingMail,
                                state.outgoingMail.count());
       }},
  };
  for (const auto& [name, sleep] : waits) {
    EngineState state;
    StopWait wait(state.flags, flag::kSenderStop);
    std::thread supervisor([&] {
      std::this_thread::sleep_for(20ms);
      state.flags.set(flag::kSenderStop, 1);
    });
    const auto start = Clock::now();
    EXPECT_FALSE(sleep(wait, state)) << name;
    EXPECT_LT(Clock::now() - start, 10s) << name;
    supervisor.join();
  }
}

TEST(StopWait, AWakeOfTheOutgoingMailEndsTheSendersWait) {
  EngineState state;
  StopWait wait(state.flags, flag::kSenderStop);
  const std::uint64_t seen = state.outgoingMail.count();
  std::thread writer([&] {
    std::this_thread::sleep_for(20ms);
    state.outgoingMail.notify();
  });
  const auto start = Clock::now();
  EXPECT_TRUE(wait.untilWoken(start + kLongWait, state.outgoingMail, seen));
  EXPECT_LT(Clock::now() - start, 10s);
  writer.join();
  // Another flag's change wakes the sleep, but does not end the wait.
  std::thread other([&] {
    std::this_thread::sleep_for(5ms);
    state.flags.set(flag::kCheckNow, 1);
  });
  const std::uint64_t now = state.outgoingMail.count();
  EXPECT_TRUE(wait.untilWoken(Clock::now() + 50ms, state.outgoingMail, now));
  EXPECT_GE(Clock::now() - start, 50ms);
  EXPECT_EQ(state.outgoingMail.count(), now);
  other.join();
}

TEST(WakeSignal, AHookedBellRingsAtEveryChangeUntilTheHookGoes) {
  EngineFlags flags;
  const platform::EventBell bell;
  ASSERT_TRUE(bell.valid());
  {
    const WakeSignal::BellHook hook = flags.ringOnChange(bell);
    EXPECT_FALSE(bell.wait(0));
    flags.set(flag::kPop3Stop, 1);  // before the sleep: kept
    EXPECT_TRUE(bell.wait(0));
    EXPECT_FALSE(bell.take());      // the wait took the ring
    flags.set(flag::kPop3Stop, 1);  // no change, no ring
    EXPECT_FALSE(bell.wait(5));
    std::thread producer([&] {
      std::this_thread::sleep_for(20ms);
      flags.wake();
    });
    const auto start = Clock::now();
    EXPECT_TRUE(bell.wait(60'000));
    EXPECT_LT(Clock::now() - start, 10s);
    producer.join();
  }
  flags.set(flag::kPop3Stop, 0);
  EXPECT_FALSE(bell.take());
}

}  // namespace
}  // namespace qg
