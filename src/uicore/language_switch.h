// The language switch of the tray menu: "set.log" is read afresh, field 1 set
// to the chosen letter, the status bytes stored, and the file saved. Reads and
// saves are tried a few times only (the file engine already waits for a file
// another thread holds), so a damaged "set.log" ends in Failed and a message
// instead of a frozen desktop; the settings in memory are then left as they
// were and the file is not touched.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"

namespace qg::uicore {

enum class LanguageSwitch {
  Unchanged,  // the letter was already set: saved, nothing to rebuild
  Changed,    // saved with the new letter: reload the texts, rebuild the windows
  Failed,     // "set.log" did not load or save: nothing changed
};

inline constexpr int kSettingsAttempts = 3;

// On the main thread, with the supervisor's state (its settings object).
LanguageSwitch switchLanguage(EngineState& state, std::uint8_t letter);

}  // namespace qg::uicore
