/*
 * Checks switchLanguage against the settings on disk. Each test starts from default settings saved
 * in a temporary program folder, with a status byte set to 17 only in memory. It compares the
 * returned outcome with the settings file read back afresh through onDisk.
 */
#include "uicore/language_switch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "engine/settings_defaults.h"
#include "test_folder.h"

namespace qg::uicore {
namespace {

std::string fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class LanguageSwitchTest : public ::testing::Test {
 protected:
  LanguageSwitchTest() {
    state.paths.setProgramDir(home.root());
    state.attachSettings();
    fillDefaultSettings(state.settings, home.root(), kAssumedScreen);
    EXPECT_TRUE(state.settings.save());
    // Set after the save, so the file holds 17 only if switchLanguage writes the status bytes.
    state.paths.statusBytes.set(kFetchCounterIndex, 17);
  }
  RecordFile onDisk() {
    RecordFile file;
    file.setDirectory(home.root());
    file.setName(kSettingsFile);
    EXPECT_TRUE(file.load());
    return file;
  }

  TestFolder home;
  EngineState state;
};

TEST_F(LanguageSwitchTest, SameLetterSavesTheStatusBytesAndRebuildsNothing) {
  // Unchanged is returned for 'e', yet the file still gets the status byte, stored at
  // kStatusFieldBase plus its index.
  EXPECT_EQ(switchLanguage(state, 'e'), LanguageSwitch::Unchanged);
  const RecordFile saved = onDisk();
  EXPECT_EQ(saved.getByte(setting::kLanguage), 'e');
  EXPECT_EQ(saved.getByte(kStatusFieldBase + kFetchCounterIndex), 17);
}

TEST_F(LanguageSwitchTest, ChangedLetterIsSavedOverWhatAnotherWriterLeft) {
  RecordFile other = onDisk();
  other.setInt(555, setting::kWizardLeft);  // saved by a settings window meanwhile
  ASSERT_TRUE(other.save());
  // The switch merges into the file as it stands: the other writer's value survives beside the new
  // letter, and the letter is also set in memory.
  EXPECT_EQ(switchLanguage(state, 'u'), LanguageSwitch::Changed);
  const RecordFile saved = onDisk();
  EXPECT_EQ(saved.getByte(setting::kLanguage), 'u');
  EXPECT_EQ(saved.getInt(setting::kWizardLeft), 555);
  EXPECT_EQ(state.settings.getByte(setting::kLanguage), 'u');
}

TEST_F(LanguageSwitchTest, DamagedSettingsFailAfterAFewTriesAndAreLeftAlone) {
  const std::string path = home.path(std::string(kSettingsFile));
  {
    std::ofstream damage(path, std::ios::binary | std::ios::trunc);
    damage << "not a record file";
  }
  // With the file overwritten by other bytes, switchLanguage fails, leaves those bytes untouched
  // and keeps the old letter in memory.
  EXPECT_EQ(switchLanguage(state, 'r'), LanguageSwitch::Failed);
  EXPECT_EQ(fileBytes(path), "not a record file");
  EXPECT_EQ(state.settings.getByte(setting::kLanguage), 'e');
}

}  // namespace
}  // namespace qg::uicore
