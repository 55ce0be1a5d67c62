#include "engine/wake_signal.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_state.h"
#include "engine/stop_wait.h"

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

}  // namespace
}  // namespace qg
