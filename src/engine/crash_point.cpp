#include "engine/crash_point.h"

#include <csignal>
#include <cstdlib>
#include <string>

namespace qg {

void crashPoint(std::string_view name) {
  // Read once: the environment does not change while the agent runs.
  static const std::string chosen = [] {
    const char* value = std::getenv("QG_CRASH_POINT");
    return std::string(value != nullptr ? value : "");
  }();
  if (!chosen.empty() && chosen == name) std::raise(SIGKILL);
}

}  // namespace qg
