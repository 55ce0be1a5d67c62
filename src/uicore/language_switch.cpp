/*
 * Writes the chosen language letter into the settings and saves them. The whole settings object is
 * copied first and put back if loading, setting or saving fails.
 */
#include "uicore/language_switch.h"

#include "engine/settings_defaults.h"

namespace qg::uicore {

LanguageSwitch switchLanguage(EngineState& state, std::uint8_t letter) {
  RecordFile& settings = state.settings;
  const RecordFile kept = settings;
  bool loaded = false;
  for (int attempt = 0; attempt < kSettingsAttempts && !loaded; ++attempt) {
    loaded = settings.load();
  }
  if (!loaded) {
    settings = kept;
    return LanguageSwitch::Failed;
  }
  // The letter is compared with the file as just loaded, not with the settings held before, so the
  // result reflects what was on disk.
  const bool changed = settings.getByte(setting::kLanguage) != letter;
  if (settings.setByte(letter, setting::kLanguage) < 0 || !state.statusBytesToSettings()) {
    settings = kept;
    return LanguageSwitch::Failed;
  }
  bool saved = false;
  for (int attempt = 0; attempt < kSettingsAttempts && !saved; ++attempt) saved = settings.save();
  if (!saved) {
    settings = kept;
    return LanguageSwitch::Failed;
  }
  return changed ? LanguageSwitch::Changed : LanguageSwitch::Unchanged;
}

}  // namespace qg::uicore
