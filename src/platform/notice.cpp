/*
 * Routes every notice through one process-wide hook, held in a function-local static atomic that
 * starts at the stderr printer. showFileNotice tells the default from an installed hook by
 * comparing it with printNotice. Each line is built whole before a single fputs.
 */
#include "platform/notice.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace qg::platform {
namespace {

void printNotice(std::string_view caption, std::string_view text) {
  std::string line;
  line.append(caption).append(": ").append(text).append("\n");
  std::fputs(line.c_str(), stderr);
}

std::atomic<NoticeHook>& installedHook() {
  static std::atomic<NoticeHook> hook{&printNotice};
  return hook;
}

}  // namespace

void showNotice(std::string_view caption, std::string_view text) {
  installedHook().load(std::memory_order_acquire)(caption, text);
}

void showFileNotice(std::string_view caption, std::string_view text, std::string_view path,
                    std::string_view problem) {
  const NoticeHook hook = installedHook().load(std::memory_order_acquire);
  if (hook != &printNotice) {
    hook(caption, text);
    return;
  }
  std::string line;
  line.append(path).append(": ").append(problem).append("\n");
  std::fputs(line.c_str(), stderr);
}

void logLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

NoticeHook setNoticeHook(NoticeHook hook) {
  // A null hook is stored as printNotice, so the hook is never null and showNotice can call it
  // without a check.
  return installedHook().exchange(hook ? hook : &printNotice, std::memory_order_acq_rel);
}

}  // namespace qg::platform
