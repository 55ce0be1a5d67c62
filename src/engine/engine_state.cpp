/*
 * Helpers for the shared engine state: they request worker stops and test whether workers have
 * stopped, fill the thread slots, bound path texts, keep the zero-terminated viewer mailbox
 * buffer, and copy the status bytes to and from the settings record.
 */
#include "engine/engine_state.h"

#include <algorithm>
#include <utility>

namespace qg {

void requestWorkerStops(EngineFlags& flags) {
  for (const WorkerFlags& worker : kWorkers) flags.set(worker.stopFlag, 1);
}

bool allWorkersStopped(const EngineFlags& flags) {
  return std::all_of(kWorkers.begin(), kWorkers.end(), [&flags](const WorkerFlags& worker) {
    // A running flag of 0 counts as stopped, so a worker that never started counts too.
    return flags.get(worker.runningFlag) == 0;
  });
}

bool ThreadTable::place(int slot, std::thread& thread) {
  if (slot < 0 || slot >= kSlots || !thread.joinable()) return false;
  std::thread& target = threads_[static_cast<std::size_t>(slot)];
  // Assigning to a joinable std::thread would call std::terminate, so a taken slot is refused
  // instead.
  if (target.joinable()) return false;
  target = std::move(thread);
  return true;
}

bool ThreadTable::occupied(int slot) const {
  return slot >= 0 && slot < kSlots && threads_[static_cast<std::size_t>(slot)].joinable();
}

void ThreadTable::closeAll() {
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

std::string boundedPathText(std::string_view text) {
  const std::size_t zero = text.find('\0');
  // The text is cut at its first zero, then to 511 bytes.
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  return std::string(text.substr(0, kPathTextLimit));
}

void writeViewerCommand(std::string& buffer, std::string_view word) {
  const std::string text = boundedPathText(word);
  // The buffer is first capped at kPathBytes and then grown only to fit the word and its zero.
  // Later bytes stay, so writing "SWAP" into an empty buffer leaves 5 bytes.
  if (buffer.size() > kPathBytes) buffer.resize(kPathBytes);
  if (buffer.size() < text.size() + 1) buffer.resize(text.size() + 1);
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = '\0';
}

std::string_view viewerCommandWord(const std::string& buffer) {
  const std::string_view view(buffer);
  return view.substr(0, view.find('\0'));
}

void acknowledgeViewerQuit(std::string& buffer) {
  writeViewerCommand(buffer, kViewerQuit);
  // end is 5 + 5 = 10, so "_END_" fills bytes 5 to 9, right after "QUIT" and its zero.
  const std::size_t end = kViewerEndPosition + kViewerEndMark.size();
  if (buffer.size() < end) buffer.resize(end);
  std::copy(kViewerEndMark.begin(), kViewerEndMark.end(),
            buffer.begin() + static_cast<std::ptrdiff_t>(kViewerEndPosition));
}

bool viewerHasQuit(const std::string& buffer) {
  // std::min keeps the start within range, so a 3-byte buffer yields an empty view and false.
  return std::string_view(buffer).substr(std::min(buffer.size(), kViewerEndPosition),
                                         kViewerEndMark.size()) == kViewerEndMark;
}

void EngineState::attachSettings() {
  settings.setDirectory(paths.programDir);
  settings.setName(kSettingsFile);
}

void EngineState::statusBytesFromSettings() {
  for (std::size_t i = 0; i < kStatusByteCount; ++i) {
    paths.statusBytes.set(i, settings.getByte(kStatusFieldBase + static_cast<std::uint32_t>(i)));
  }
}

bool EngineState::statusBytesToSettings() {
  bool all = true;
  for (std::size_t i = 0; i < kStatusByteCount; ++i) {
    // A failed field does not stop the loop; the other bytes are still stored.
    if (settings.setByte(paths.statusBytes.get(i),
                         kStatusFieldBase + static_cast<std::uint32_t>(i)) < 0) {
      all = false;
    }
  }
  return all;
}

}  // namespace qg
