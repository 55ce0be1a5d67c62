// The profile page of the setup window: the filter profiles of the list
// directory, the rules of the selected one and every field of its record
// (rule modes, weights, size limit, score bounds, the verdict options with
// their sound files, the default verdict, the request template, the dial-up
// fields, the markers and the day counts). The page edits a copy of the
// record; the engine's filter_profile and profile_boxes do the data work
// (saving with a unique name, renaming in the boxes, reset, new, copy,
// delete), shared with qgctl. GUI thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/language_table.h"
#include "engine/record_file.h"
#include "ui/setup/setup_dialogs.h"
#include "ui/setup/text_field.h"
#include "uicore/setup_state.h"

namespace qg {
// engine/zone_table.h names a member "slots", a macro once Qt's headers are
// in: this header only declares the table.
struct ZoneTable;
}  // namespace qg

namespace qg::ui {

class ProfilePage : public QWidget {
  Q_OBJECT
 public:
  ProfilePage(const PathBlock& paths, const LanguageTable& language, const SetupDialogs& dialogs,
              QWidget* parent = nullptr);

  // Refills the profile list and shows row (the first beyond the last).
  void reload(int row);
  // The names of the listed profiles (Windows-1251).
  std::vector<std::string> profileNames() const;
  bool hasChanges() const { return changed_; }
  // Saves the shown profile (unique name; boxes follow a rename).
  bool save();
  // Reads the shown profile again.
  void undo();
  // Asks when there are changes: Yes saves, No undoes. False when a save failed.
  bool offerSave();
  void resetToDefaults();
  void newProfile();
  void copyProfile();
  void deleteProfile();
  // Adds a rule of type (0-15, or 16 + a zone slot); removes the selected rule.
  void addRule(std::uint8_t type);
  void removeSelectedRule();
  void setRuleEditing(bool on);
  uicore::TableState listState() const;

  // The working copy and the shown file, for tests.
  const RecordFile& record() const { return profile_; }
  QListWidget* profileList() const { return profiles_; }
  QListWidget* ruleList() const { return rules_; }
  TextField* nameField() const { return name_; }
  QComboBox* typeChoice() const { return type_; }
  QComboBox* modeChoice() const { return mode_; }
  QCheckBox* ruleEditingBox() const { return editing_; }

 signals:
  // Profiles were saved, created, renamed or deleted (box field 8 may follow).
  void profilesChanged();

 private:
  // One options block: the check boxes and the sound file of a verdict.
  struct OptionsBlock {
    QCheckBox* sound = nullptr;
    QLineEdit* soundFile = nullptr;
    QPushButton* choose = nullptr;
    QCheckBox* notice = nullptr;
    QCheckBox* quarantine = nullptr;
    QCheckBox* markSubject = nullptr;
    QCheckBox* header = nullptr;
    QCheckBox* request = nullptr;  // only the Undecided and default blocks
    QWidget* frame = nullptr;
    std::uint32_t base = 0;  // the block's first field
  };
  struct Marker {
    TextField* marker = nullptr;
    QSpinBox* position = nullptr;
    TextField* header = nullptr;
  };

  QString text(std::uint32_t number) const;
  void build();
  QWidget* buildOptionsBlock(OptionsBlock& block, const QString& title, std::uint32_t firstHint,
                             bool withRequest);
  void profileSelected(int row);
  void loadFile(const std::string& fileName);
  void showRecord();
  void showRules(int selectRow);
  void ruleSelected(int row);
  void showOptions(const OptionsBlock& block, std::uint32_t base);
  void storeOptions(const OptionsBlock& block);
  void storeFields();
  void markChanged();
  QString ruleText(std::uint8_t type) const;
  void chooseSound(QLineEdit* field);
  void selectFile(const std::string& fileName);

  const PathBlock& paths_;
  const LanguageTable& language_;
  const SetupDialogs& dialogs_;
  std::shared_ptr<const ZoneTable> zones_;
  // The listed profiles: file name and name (field 999).
  std::vector<std::pair<std::string, std::string>> entries_;
  std::vector<std::pair<std::uint8_t, QString>> zoneTexts_;
  std::string fileName_;  // the shown profile's file; empty: none
  std::string savedName_;
  RecordFile profile_;
  int shownRow_ = -1;
  int ruleRow_ = -1;
  bool changed_ = false;
  bool loading_ = false;

  QListWidget* profiles_ = nullptr;
  TextField* name_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* undo_ = nullptr;
  QPushButton* save_ = nullptr;
  QCheckBox* editing_ = nullptr;
  QListWidget* rules_ = nullptr;
  QComboBox* type_ = nullptr;
  QPushButton* addRule_ = nullptr;
  QPushButton* removeRule_ = nullptr;
  QComboBox* mode_ = nullptr;
  QSpinBox* weight_ = nullptr;
  QSpinBox* sizeLimit_ = nullptr;
  QSpinBox* lowBound_ = nullptr;
  QSpinBox* highBound_ = nullptr;
  std::array<OptionsBlock, 3> ruleBlocks_;
  QWidget* ruleEditor_ = nullptr;
  QComboBox* defaultClass_ = nullptr;
  OptionsBlock defaultBlock_;
  QPlainTextEdit* template_ = nullptr;
  std::array<TextField*, 4> dial_{};
  QCheckBox* dialWhenOffline_ = nullptr;
  QCheckBox* hangUp_ = nullptr;
  std::array<Marker, 3> markers_;
  std::array<QSpinBox*, 3> days_{};
  QList<QWidget*> profileControls_;
};

}  // namespace qg::ui
