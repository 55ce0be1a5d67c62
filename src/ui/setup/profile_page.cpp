// The zone table's member "slots" must be parsed before Qt's headers make it
// a macro, so the engine's profile headers come first.
#include "engine/filter_profile.h"
#include "uicore/rule_choices.h"

#include "ui/setup/profile_page.h"

#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolTip>
#include <QVBoxLayout>

#include "engine/box_setup.h"
#include "engine/file_primitives.h"
#include "engine/profile_boxes.h"
#include "engine/rule_types.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/box_form.h"
#include "uicore/setup_text_ids.h"

namespace qg::ui {

namespace {

namespace t = uicore::text;
namespace pf = profile_field;
namespace rf = rule_field;
namespace of = option_field;

// Upper bound for every spin box whose value is stored with setByte, so the cast to std::uint8_t
// never wraps.
constexpr int kByteMax = 255;
// Upper bound for the size-limit spin box; 32767 is the largest std::int16_t, so the cast in
// storeFields never turns a shown value negative.
constexpr int kShortMax = 32767;
// Number of mode texts, read from kFirstRuleMode onward; ruleSelected caps the stored byte at 3,
// so the combo index stays in this range.
constexpr int kRuleModes = 4;
// Connection, phone, user and password fields, in that order; build masks index 3 as the password.
constexpr std::size_t kDialTexts = 4;
// Tooltip numbers run on from these bases: dial fields 400 to 403, then 404 and 405 for the two
// dial check boxes.
constexpr std::uint32_t kDialHintFirst = 400;
// Each marker row takes three hints from 406 + 3k, so row k = 2 uses 412, 413 and 414.
constexpr std::uint32_t kMarkerHintFirst = 406;
// The three day spin boxes use 415, 416 and 417.
constexpr std::uint32_t kDaysHintFirst = 415;
// The default block has a request box, so it uses eight hints, 391 to 398; the template takes 399
// next.
constexpr std::uint32_t kDefaultHintFirst = 391;
// Rule blocks use seven hints each, plus one for the request box on block 1: 368 to 374, 375 to
// 382 and 383 to 389; the default class combo follows at 390.
constexpr std::uint32_t kRuleBlockHints[3] = {368, 375, 383};
// First field number of each class's marker; the position byte is at +1 and the header value at
// +2.
constexpr std::uint32_t kMarkerFields[3] = {pf::kNotSpamMarker, pf::kUndeterminedMarker,
                                            pf::kSpamMarker};
// The order of classes is shared: it is the default class combo's index, and the order of
// ruleBlocks_ and markers_.
constexpr std::uint32_t kClassTexts[3] = {t::kNotSpam, t::kUndetermined, t::kSpam};

// Size-limit and score rules carry no mode. For them the mode combo is disabled and left empty,
// and storeFields skips the mode byte.
bool hasMode(std::uint8_t type) {
  return type != rule_type::kSizeLimit && type != rule_type::kScore;
}

// The box has no parent here; it is owned by whatever widget's layout it is added to.
QSpinBox* spin(int high) {
  auto* box = new QSpinBox;
  box->setRange(0, high);
  return box;
}

}  // namespace

// zoneTexts_ must be filled before build(), because build fills the type combo from it. No profile
// is shown until reload() or selectFile() runs.
ProfilePage::ProfilePage(const PathBlock& paths, const LanguageTable& language,
                         const SetupDialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      paths_(paths),
      language_(language),
      dialogs_(dialogs),
      zones_(uicore::loadZones(paths.programDir)) {
  for (const uicore::ZoneChoice& choice : uicore::zoneChoices(*zones_)) {
    zoneTexts_.emplace_back(choice.type, fromWindows1251(choice.text));
  }
  build();
}

// Every label and tooltip goes through the language table by number.
QString ProfilePage::text(std::uint32_t number) const {
  return languageText(language_, number);
}

// Types below kFirstBlocklist use consecutive texts from kFirstRuleType. Higher types are
// block-list zones, named by the prefix plus the zone's text. A zone type that is not in the
// loaded zones falls back to its number, e.g. prefix + " 37".
QString ProfilePage::ruleText(std::uint8_t type) const {
  if (type < rule_type::kFirstBlocklist) return text(t::kFirstRuleType + type);
  for (const auto& [zoneType, zoneText] : zoneTexts_) {
    if (zoneType == type) return text(t::kBlocklistPrefix) + QLatin1Char(' ') + zoneText;
  }
  return text(t::kBlocklistPrefix) + QLatin1Char(' ') + QString::number(type);
}

// Every block gets the same controls, with tooltips firstHint to firstHint + 6, and + 7 for the
// optional request box. The block's base is not set here: the caller or ruleSelected sets it
// before showOptions or storeOptions use it.
QWidget* ProfilePage::buildOptionsBlock(OptionsBlock& block, const QString& title,
                                        std::uint32_t firstHint, bool withRequest) {
  auto* frame = new QGroupBox(title);
  auto* layout = new QGridLayout(frame);
  block.frame = frame;
  block.sound = new QCheckBox(text(t::kOptionSound));
  block.sound->setToolTip(text(firstHint));
  block.soundFile = new QLineEdit;
  block.soundFile->setToolTip(text(firstHint + 1));
  block.choose = new QPushButton(text(t::kChooseFile));
  block.choose->setToolTip(text(firstHint + 2));
  block.notice = new QCheckBox(text(t::kOptionNotice));
  block.notice->setToolTip(text(firstHint + 3));
  block.quarantine = new QCheckBox(text(t::kOptionQuarantine));
  block.quarantine->setToolTip(text(firstHint + 4));
  block.markSubject = new QCheckBox(text(t::kOptionMarkSubject));
  block.markSubject->setToolTip(text(firstHint + 5));
  block.header = new QCheckBox(text(t::kOptionVerdictHeader));
  block.header->setToolTip(text(firstHint + 6));
  layout->addWidget(block.sound, 0, 0);
  layout->addWidget(block.soundFile, 0, 1);
  layout->addWidget(block.choose, 0, 2);
  layout->addWidget(block.notice, 1, 0);
  layout->addWidget(block.quarantine, 1, 1);
  layout->addWidget(block.markSubject, 2, 0);
  layout->addWidget(block.header, 2, 1);
  if (withRequest) {
    block.request = new QCheckBox(text(t::kOptionRequest));
    block.request->setToolTip(text(firstHint + 7));
    layout->addWidget(block.request, 3, 0, 1, 2);
  }
  // Every toggle and path edit goes to markChanged, which writes the whole form into the record.
  const auto edited = [this] { markChanged(); };
  for (QCheckBox* check : {block.sound, block.notice, block.quarantine, block.markSubject,
                           block.header, block.request}) {
    // request is null in a block built without it, so it is skipped.
    if (check != nullptr) connect(check, &QCheckBox::toggled, this, edited);
  }
  connect(block.soundFile, &QLineEdit::textChanged, this, edited);
  // The line edit is captured by value, so each Choose button fills its own block's path field.
  QLineEdit* field = block.soundFile;
  connect(block.choose, &QPushButton::clicked, this, [this, field] { chooseSound(field); });
  return frame;
}

void ProfilePage::build() {
  // Each TextField is given this refusal text.
  const QString refusal = text(t::kNotWindows1251);
  const auto hint = [this](QWidget* widget, std::uint32_t number) {
    widget->setToolTip(text(number));
  };
  const auto edited = [this] { markChanged(); };

  profiles_ = new QListWidget;
  hint(profiles_, 350);
  // profileSelected may refuse the change and put the selection back; see offerSave.
  connect(profiles_, &QListWidget::currentRowChanged, this, &ProfilePage::profileSelected);
  new_ = new QPushButton(text(t::kNewProfile));
  hint(new_, 352);
  copy_ = new QPushButton(text(t::kCopyProfile));
  hint(copy_, 353);
  delete_ = new QPushButton(text(t::kDeleteProfile));
  hint(delete_, 354);
  reset_ = new QPushButton(text(t::kResetProfile));
  hint(reset_, 355);
  undo_ = new QPushButton(text(t::kUndo));
  hint(undo_, 356);
  save_ = new QPushButton(text(t::kSave));
  hint(save_, 357);
  connect(new_, &QPushButton::clicked, this, &ProfilePage::newProfile);
  connect(copy_, &QPushButton::clicked, this, &ProfilePage::copyProfile);
  connect(delete_, &QPushButton::clicked, this, &ProfilePage::deleteProfile);
  connect(reset_, &QPushButton::clicked, this, &ProfilePage::resetToDefaults);
  connect(undo_, &QPushButton::clicked, this, &ProfilePage::undo);
  // A lambda is used because the slot drops save()'s bool result.
  connect(save_, &QPushButton::clicked, this, [this] { save(); });

  auto* left = new QVBoxLayout;
  left->addWidget(profiles_, 1);
  auto* buttonGrid = new QVBoxLayout;
  for (QPushButton* button : {new_, copy_, delete_, reset_, undo_, save_}) {
    buttonGrid->addWidget(button);
  }
  left->addLayout(buttonGrid);

  // Name and rules.
  name_ = new TextField(static_cast<int>(kMaxUniqueNameBytes), refusal);
  hint(name_, 351);
  connect(name_, &QLineEdit::textChanged, this, edited);
  editing_ = new QCheckBox(text(t::kRuleEditing));
  hint(editing_, 358);
  // Rule editing locks the profile list and the profile-level buttons, so the shown profile cannot
  // change while its rules are being edited.
  connect(editing_, &QCheckBox::toggled, this, &ProfilePage::setRuleEditing);
  rules_ = new QListWidget;
  rules_->setMinimumHeight(160);
  hint(rules_, 359);
  connect(rules_, &QListWidget::currentRowChanged, this, &ProfilePage::ruleSelected);
  type_ = new QComboBox;
  hint(type_, 360);
  // Each item's data is its type byte, which the Add button passes to addRule. The built-in types
  // come first, then one item per loaded zone.
  for (std::uint8_t type = 0; type < rule_type::kFirstBlocklist; ++type) {
    type_->addItem(ruleText(type), type);
  }
  for (const auto& zone : zoneTexts_) type_->addItem(ruleText(zone.first), zone.first);
  addRule_ = new QPushButton(text(t::kAddRule));
  hint(addRule_, 361);
  removeRule_ = new QPushButton(text(t::kRemoveRule));
  hint(removeRule_, 362);
  connect(addRule_, &QPushButton::clicked, this,
          [this] { addRule(static_cast<std::uint8_t>(type_->currentData().toInt())); });
  connect(removeRule_, &QPushButton::clicked, this, &ProfilePage::removeSelectedRule);

  mode_ = new QComboBox;
  // Long mode and type names must not widen the page beyond the window.
  for (QComboBox* choice : {mode_, type_}) {
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(20);
  }
  hint(mode_, 363);
  for (int k = 0; k < kRuleModes; ++k) mode_->addItem(text(t::kFirstRuleMode + k));
  // Spin box ranges match the width each value is stored with: bytes up to 255, the size limit up
  // to 32767.
  weight_ = spin(kByteMax);
  hint(weight_, 364);
  sizeLimit_ = spin(kShortMax);
  hint(sizeLimit_, 365);
  lowBound_ = spin(kByteMax);
  hint(lowBound_, 366);
  highBound_ = spin(kByteMax);
  hint(highBound_, 367);
  // Every number edit is written to the record at once by markChanged, so switching rules needs no
  // store step first.
  connect(mode_, &QComboBox::currentIndexChanged, this, edited);
  for (QSpinBox* box : {weight_, sizeLimit_, lowBound_, highBound_}) {
    connect(box, &QSpinBox::valueChanged, this, edited);
  }

  auto* ruleEditor = new QWidget;
  // The mode, the numbers and the three option blocks sit in one widget, so they can be enabled or
  // disabled together.
  ruleEditor_ = ruleEditor;
  auto* editorLayout = new QVBoxLayout(ruleEditor);
  editorLayout->setContentsMargins(0, 0, 0, 0);
  auto* numbers = new QFormLayout;
  numbers->addRow(text(t::kLabelMode), mode_);
  auto* numberRow = new QGridLayout;
  numberRow->addWidget(new QLabel(text(t::kLabelWeight)), 0, 0);
  numberRow->addWidget(weight_, 0, 1);
  numberRow->addWidget(new QLabel(text(t::kLabelSizeLimit)), 0, 2);
  numberRow->addWidget(sizeLimit_, 0, 3);
  numberRow->addWidget(new QLabel(text(t::kLabelLowBound)), 1, 0);
  numberRow->addWidget(lowBound_, 1, 1);
  numberRow->addWidget(new QLabel(text(t::kLabelHighBound)), 1, 2);
  numberRow->addWidget(highBound_, 1, 3);
  numberRow->setColumnStretch(4, 1);
  numbers->addRow(numberRow);
  editorLayout->addLayout(numbers);
  // Only block 1, the undetermined class, gets the request box. Each block's base is set per rule
  // in ruleSelected.
  for (std::size_t k = 0; k < ruleBlocks_.size(); ++k) {
    editorLayout->addWidget(
        buildOptionsBlock(ruleBlocks_[k], text(kClassTexts[k]), kRuleBlockHints[k], k == 1));
  }

  // The default verdict and the profile's other fields.
  defaultClass_ = new QComboBox;
  // The index of the combo is the stored class byte: 0, 1 or 2.
  for (const std::uint32_t number : kClassTexts) defaultClass_->addItem(text(number));
  hint(defaultClass_, 390);
  connect(defaultClass_, &QComboBox::currentIndexChanged, this, edited);
  auto* defaultFrame = new QGroupBox(text(t::kFrameDefault));
  auto* defaultLayout = new QVBoxLayout(defaultFrame);
  defaultLayout->addWidget(defaultClass_);
  defaultLayout->addWidget(buildOptionsBlock(defaultBlock_, QString(), kDefaultHintFirst, true));
  // The default block's base never moves, unlike the rule blocks, whose base follows the selected
  // rule.
  defaultBlock_.base = pf::kDefaultOptions;

  template_ = new QPlainTextEdit;
  hint(template_, 399);
  template_->setMinimumHeight(80);
  connect(template_, &QPlainTextEdit::textChanged, this, [this, edited] {
    // A character without a Windows-1251 form is taken back as it is typed.
    if (!uicore::strictWindows1251(template_->toPlainText().toStdString())) {
      // undo() removes the refused keystroke, so the record never receives text that cannot be
      // stored as Windows-1251.
      template_->undo();
      QToolTip::showText(template_->mapToGlobal(QPoint(0, 0)), text(t::kNotWindows1251), template_);
      return;
    }
    edited();
  });

  auto* dialFrame = new QGroupBox(text(t::kFrameDialUp));
  auto* dialForm = new QFormLayout(dialFrame);
  const std::uint32_t dialLabels[kDialTexts] = {t::kLabelConnection, t::kLabelPhone, t::kLabelUser,
                                                t::kLabelPassword};
  for (std::size_t k = 0; k < kDialTexts; ++k) {
    dial_[k] = new TextField(static_cast<int>(kMaxBoxText), refusal);
    hint(dial_[k], kDialHintFirst + static_cast<std::uint32_t>(k));
    connect(dial_[k], &QLineEdit::textChanged, this, edited);
    dialForm->addRow(text(dialLabels[k]), dial_[k]);
  }
  // Index 3 is the password, so it is masked.
  dial_[3]->setEchoMode(QLineEdit::Password);
  dialWhenOffline_ = new QCheckBox(text(t::kDialWhenOffline));
  hint(dialWhenOffline_, 404);
  hangUp_ = new QCheckBox(text(t::kHangUpAfter));
  hint(hangUp_, 405);
  for (QCheckBox* check : {dialWhenOffline_, hangUp_}) {
    connect(check, &QCheckBox::toggled, this, edited);
    dialForm->addRow(check);
  }

  auto* markerFrame = new QGroupBox(text(t::kFrameMarkers));
  auto* markerGrid = new QGridLayout(markerFrame);
  markerGrid->addWidget(new QLabel(text(t::kLabelMarker)), 0, 1);
  markerGrid->addWidget(new QLabel(text(t::kLabelPosition)), 0, 2);
  markerGrid->addWidget(new QLabel(text(t::kLabelHeaderValue)), 0, 3);
  // One row per class, in kClassTexts order. Row 0 of the grid holds the column headings, so class
  // k sits on row k + 1.
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    Marker& marker = markers_[k];
    const auto row = static_cast<int>(k) + 1;
    const auto firstHint = kMarkerHintFirst + 3 * static_cast<std::uint32_t>(k);
    marker.marker = new TextField(static_cast<int>(kMaxBoxText), refusal);
    hint(marker.marker, firstHint);
    marker.position = spin(kByteMax);
    hint(marker.position, firstHint + 1);
    marker.header = new TextField(static_cast<int>(kMaxBoxText), refusal);
    hint(marker.header, firstHint + 2);
    connect(marker.marker, &QLineEdit::textChanged, this, edited);
    connect(marker.position, &QSpinBox::valueChanged, this, edited);
    connect(marker.header, &QLineEdit::textChanged, this, edited);
    markerGrid->addWidget(new QLabel(text(kClassTexts[k])), row, 0);
    markerGrid->addWidget(marker.marker, row, 1);
    markerGrid->addWidget(marker.position, row, 2);
    markerGrid->addWidget(marker.header, row, 3);
  }
  auto* daysForm = new QFormLayout;
  const std::uint32_t dayLabels[3] = {t::kLabelHoldDays, t::kLabelWithheldDays,
                                      t::kLabelDeliveredDays};
  // The hold, withheld and delivered day counts are stored in consecutive bytes from kHoldDays.
  for (std::size_t k = 0; k < days_.size(); ++k) {
    days_[k] = spin(kByteMax);
    hint(days_[k], kDaysHintFirst + static_cast<std::uint32_t>(k));
    connect(days_[k], &QSpinBox::valueChanged, this, edited);
    daysForm->addRow(text(dayLabels[k]), days_[k]);
  }

  auto* content = new QWidget;
  auto* right = new QVBoxLayout(content);
  auto* nameForm = new QFormLayout;
  nameForm->addRow(text(t::kLabelName), name_);
  right->addLayout(nameForm);
  right->addWidget(editing_);
  right->addWidget(new QLabel(text(t::kLabelRules)));
  right->addWidget(rules_);
  right->addWidget(type_);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(addRule_);
  addRow->addWidget(removeRule_);
  addRow->addStretch();
  right->addLayout(addRow);
  right->addWidget(ruleEditor);
  right->addWidget(defaultFrame);
  right->addWidget(new QLabel(text(t::kLabelTemplate)));
  right->addWidget(template_);
  right->addWidget(dialFrame);
  right->addWidget(markerFrame);
  right->addLayout(daysForm);
  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addWidget(scroll, 4);
  // The editor's width follows the window; only its height scrolls.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content->setMinimumWidth(0);

  // These are enabled only while a profile file is shown; reload() switches them on or off
  // together.
  profileControls_ = {name_,  copy_,        delete_,   reset_,    editing_,
                      rules_, defaultFrame, template_, dialFrame, markerFrame};
  // The page starts with rule editing off and nothing to save or undo.
  setRuleEditing(false);
  changed_ = false;
  undo_->setEnabled(false);
  save_->setEnabled(false);
}

// Names are returned in list order, as stored, without conversion from Windows-1251.
std::vector<std::string> ProfilePage::profileNames() const {
  std::vector<std::string> names;
  for (const auto& entry : entries_) names.push_back(entry.second);
  return names;
}

// Reloading drops any unsaved edits, because the profile is read from disk again. A row that is
// out of range falls back to 0.
void ProfilePage::reload(int row) {
  entries_.clear();
  for (ProfileEntry& entry : listProfiles(paths_.listDir)) {
    entries_.emplace_back(std::move(entry.fileName), std::move(entry.name));
  }
  // With signals blocked, setCurrentRow does not reach profileSelected, which would ask about
  // saving and load the file a second time.
  const bool blocked = profiles_->blockSignals(true);
  profiles_->clear();
  for (const auto& entry : entries_) profiles_->addItem(fromWindows1251(entry.second));
  if (row < 0 || row >= static_cast<int>(entries_.size())) row = 0;
  // These are cleared first, so an empty listing leaves no file shown and the profile controls
  // disabled.
  shownRow_ = -1;
  fileName_.clear();
  if (!entries_.empty()) {
    profiles_->setCurrentRow(row);
    shownRow_ = row;
    loadFile(entries_[static_cast<std::size_t>(row)].first);
  }
  profiles_->blockSignals(blocked);
  for (QWidget* control : profileControls_) control->setEnabled(!fileName_.empty());
}

// The index is taken from a fresh listing, on the premise that reload() lists the files in the
// same order. An unknown name shows row 0.
void ProfilePage::selectFile(const std::string& fileName) {
  const std::vector<ProfileEntry> listed = listProfiles(paths_.listDir);
  for (std::size_t k = 0; k < listed.size(); ++k) {
    if (listed[k].fileName == fileName) {
      reload(static_cast<int>(k));
      return;
    }
  }
  reload(0);
}

void ProfilePage::profileSelected(int row) {
  // Selecting the row already shown, or a stray row, does nothing.
  if (row == shownRow_ || row < 0 || row >= static_cast<int>(entries_.size())) return;
  if (!offerSave()) {
    // The save failed, so the list goes back to the shown profile without re-entering this slot.
    const bool blocked = profiles_->blockSignals(true);
    profiles_->setCurrentRow(shownRow_);
    profiles_->blockSignals(blocked);
    return;
  }
  shownRow_ = row;
  loadFile(entries_[static_cast<std::size_t>(row)].first);
}

void ProfilePage::loadFile(const std::string& fileName) {
  fileName_ = fileName;
  profile_.setDirectory(paths_.listDir);
  profile_.setName(fileName);
  // If the file cannot be read, the record is cleared, so the form shows empty fields rather than
  // the previous profile.
  if (!profile_.load()) profile_.clear();
  // savedName_ holds the name as on disk. save() compares it with the stored name to find a
  // rename, and deleteProfile uses it to find the boxes that use the profile.
  savedName_ = profile_.getText(pf::kName);
  showRecord();
}

void ProfilePage::showOptions(const OptionsBlock& block, std::uint32_t base) {
  const auto flag = [&](std::uint32_t offset) { return profile_.getFlag(base + offset); };
  block.sound->setChecked(flag(of::kSound));
  block.soundFile->setText(
      QFile::decodeName(QByteArray::fromStdString(profile_.getText(base + 1))));
  block.notice->setChecked(flag(of::kNotice));
  block.quarantine->setChecked(flag(of::kQuarantine));
  block.markSubject->setChecked(flag(of::kMarkSubject));
  block.header->setChecked(flag(of::kVerdictHeader));
  if (block.request != nullptr) block.request->setChecked(flag(of::kRequestMail));
}

void ProfilePage::showRecord() {
  // While loading_ is set, markChanged ignores the widgets' change signals. Without it, a
  // half-filled form would be written back into the record.
  loading_ = true;
  name_->setValue(savedName_);
  // A stored class above 2 is shown as the last class, spam.
  defaultClass_->setCurrentIndex(std::min<int>(profile_.getByte(pf::kDefaultClass), 2));
  showOptions(defaultBlock_, pf::kDefaultOptions);
  QString templateText = fromWindows1251(profile_.getText(pf::kRequestTemplate));
  // The record keeps CRLF line ends, while the editor works with LF; storeFields turns them back.
  templateText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  template_->setPlainText(templateText);
  // Clearing the modified flag means storeFields rewrites the template only after the user has
  // typed in it.
  template_->document()->setModified(false);
  for (std::size_t k = 0; k < kDialTexts; ++k) {
    dial_[k]->setValue(profile_.getText(pf::kDialFirst + static_cast<std::uint32_t>(k)));
  }
  dialWhenOffline_->setChecked(profile_.getFlag(pf::kDialFlag));
  // A record without this byte shows the box checked; only a stored 0 unchecks it.
  hangUp_->setChecked(!profile_.typeOf(pf::kDialByte) || profile_.getByte(pf::kDialByte) != 0);
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    markers_[k].marker->setValue(profile_.getText(kMarkerFields[k]));
    markers_[k].position->setValue(profile_.getByte(kMarkerFields[k] + 1));
    markers_[k].header->setValue(profile_.getText(kMarkerFields[k] + 2));
  }
  for (std::size_t k = 0; k < days_.size(); ++k) {
    days_[k]->setValue(profile_.getByte(pf::kHoldDays + static_cast<std::uint32_t>(k)));
  }
  loading_ = false;
  // ruleSelected sets and clears loading_ itself, so it runs after the fields above.
  showRules(0);
  changed_ = false;
  undo_->setEnabled(false);
  save_->setEnabled(false);
}

// The list is rebuilt with signals blocked, so clear() does not select rule rows one by one. The
// wanted row is then clamped: with 3 rules, a request for 5 selects row 2, and after the last rule
// is removed the new last one is shown.
void ProfilePage::showRules(int selectRow) {
  const bool blocked = rules_->blockSignals(true);
  rules_->clear();
  for (const ProfileRule& rule : profileRules(profile_)) rules_->addItem(ruleText(rule.type));
  rules_->blockSignals(blocked);
  ruleRow_ = -1;
  if (rules_->count() == 0) {
    ruleSelected(-1);
    return;
  }
  rules_->setCurrentRow(std::clamp(selectRow, 0, rules_->count() - 1));
  ruleSelected(rules_->currentRow());
}

// The rules are read again from the record each time, so a row always maps onto the current
// layout. With no row selected, the editor is disabled and the form keeps its old values.
void ProfilePage::ruleSelected(int row) {
  const std::vector<ProfileRule> rules = profileRules(profile_);
  ruleRow_ = row >= 0 && row < static_cast<int>(rules.size()) ? row : -1;
  const bool editing = editing_->isChecked();
  ruleEditor_->setEnabled(editing && ruleRow_ >= 0);
  if (ruleRow_ < 0) return;
  const ProfileRule& rule = rules[static_cast<std::size_t>(ruleRow_)];
  const std::uint32_t base = rule.base();
  loading_ = true;
  mode_->setEnabled(hasMode(rule.type));
  // Stored modes above 3 show as mode 3. For types without a mode, index -1 leaves the combo
  // blank.
  mode_->setCurrentIndex(hasMode(rule.type) ? std::min<int>(profile_.getByte(base), 3) : -1);
  weight_->setValue(profile_.getByte(base + rf::kWeight));
  sizeLimit_->setEnabled(rule.type == rule_type::kSizeLimit);
  // The short is read as unsigned; a value above 32767 is then clamped to the spin box's maximum.
  sizeLimit_->setValue(static_cast<std::uint16_t>(profile_.getShort(base + rf::kSizeLimit)));
  lowBound_->setEnabled(rule.type == rule_type::kScore);
  highBound_->setEnabled(rule.type == rule_type::kScore);
  lowBound_->setValue(profile_.getByte(base + rf::kLowBound));
  highBound_->setValue(profile_.getByte(base + rf::kHighBound));
  const std::uint32_t blockBases[3] = {rf::kNotSpamOptions, rf::kUndeterminedOptions,
                                       rf::kSpamOptions};
  for (std::size_t k = 0; k < ruleBlocks_.size(); ++k) {
    // Each block remembers its base, so storeOptions later writes back to this rule's fields.
    ruleBlocks_[k].base = base + blockBases[k];
    showOptions(ruleBlocks_[k], ruleBlocks_[k].base);
  }
  loading_ = false;
}

// The block's base must already have been set by build or ruleSelected.
void ProfilePage::storeOptions(const OptionsBlock& block) {
  const std::uint32_t base = block.base;
  profile_.setFlag(block.sound->isChecked(), base + of::kSound);
  // A path is kept as the file system's bytes, never converted.
  profile_.setText(QFile::encodeName(block.soundFile->text()).toStdString(), base + 1);
  profile_.setFlag(block.notice->isChecked(), base + of::kNotice);
  profile_.setFlag(block.quarantine->isChecked(), base + of::kQuarantine);
  profile_.setFlag(block.markSubject->isChecked(), base + of::kMarkSubject);
  profile_.setFlag(block.header->isChecked(), base + of::kVerdictHeader);
  if (block.request != nullptr)
    profile_.setFlag(block.request->isChecked(), base + of::kRequestMail);
}

// The whole form is copied into the record on each call. Without a shown file it does nothing.
void ProfilePage::storeFields() {
  if (fileName_.empty()) return;
  profile_.setText(name_->value(), pf::kName);
  // An empty combo gives -1, which is stored as class 0.
  profile_.setByte(static_cast<std::uint8_t>(std::max(0, defaultClass_->currentIndex())),
                   pf::kDefaultClass);
  storeOptions(defaultBlock_);
  if (template_->document()->isModified()) {
    QString typed = template_->toPlainText();
    typed.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // If the text has no Windows-1251 form, the old template stays in the record.
    if (const auto stored = uicore::strictWindows1251(typed.toStdString())) {
      profile_.setText(*stored, pf::kRequestTemplate);
    }
  }
  for (std::size_t k = 0; k < kDialTexts; ++k) {
    profile_.setText(dial_[k]->value(), pf::kDialFirst + static_cast<std::uint32_t>(k));
  }
  profile_.setFlag(dialWhenOffline_->isChecked(), pf::kDialFlag);
  profile_.setByte(hangUp_->isChecked() ? 1 : 0, pf::kDialByte);
  for (std::size_t k = 0; k < markers_.size(); ++k) {
    profile_.setText(markers_[k].marker->value(), kMarkerFields[k]);
    profile_.setByte(static_cast<std::uint8_t>(markers_[k].position->value()),
                     kMarkerFields[k] + 1);
    profile_.setText(markers_[k].header->value(), kMarkerFields[k] + 2);
  }
  for (std::size_t k = 0; k < days_.size(); ++k) {
    profile_.setByte(static_cast<std::uint8_t>(days_[k]->value()),
                     pf::kHoldDays + static_cast<std::uint32_t>(k));
  }
  const std::vector<ProfileRule> rules = profileRules(profile_);
  // The rule fields are written only while a rule is selected.
  if (ruleRow_ < 0 || ruleRow_ >= static_cast<int>(rules.size())) return;
  const ProfileRule& rule = rules[static_cast<std::size_t>(ruleRow_)];
  const std::uint32_t base = rule.base();
  // Fields that belong to other rule types are not written, so the disabled boxes' values never
  // overwrite bytes this rule does not use.
  if (hasMode(rule.type) && mode_->currentIndex() >= 0) {
    profile_.setByte(static_cast<std::uint8_t>(mode_->currentIndex()), base + rf::kMode);
  }
  profile_.setByte(static_cast<std::uint8_t>(weight_->value()), base + rf::kWeight);
  if (rule.type == rule_type::kSizeLimit) {
    profile_.setShort(static_cast<std::int16_t>(sizeLimit_->value()), base + rf::kSizeLimit);
  }
  if (rule.type == rule_type::kScore) {
    profile_.setByte(static_cast<std::uint8_t>(lowBound_->value()), base + rf::kLowBound);
    profile_.setByte(static_cast<std::uint8_t>(highBound_->value()), base + rf::kHighBound);
  }
  for (const OptionsBlock& block : ruleBlocks_) storeOptions(block);
}

void ProfilePage::markChanged() {
  // Signals raised while the form is being filled, or with no file shown, are not edits.
  if (loading_ || fileName_.empty()) return;
  storeFields();
  changed_ = true;
  undo_->setEnabled(true);
  save_->setEnabled(true);
}

bool ProfilePage::save() {
  if (fileName_.empty()) return false;
  storeFields();
  // Existence is checked before saving, because the save creates a new file. Only a file that
  // already existed can have a rename to pass on to the boxes.
  const bool existed = fileExists(paths_.listDir + "/" + fileName_);
  const std::optional<std::string> stored = saveProfile(profile_, paths_.listDir);
  if (!stored) {
    dialogs_.tell(
        this,
        fillText(text(t::kCannotSave), QString::fromStdString(paths_.listDir + "/" + fileName_)),
        QMessageBox::Critical);
    return false;
  }
  // The boxes store the profile by name, so a changed name is rewritten in every box that uses the
  // old name.
  if (existed && *stored != savedName_) {
    renameProfileInBoxes(paths_.storeDir, savedName_, *stored);
  }
  // A copy is passed because reload() clears fileName_.
  const std::string file = fileName_;
  changed_ = false;
  // The listing is read again, since a rename may move the profile, and the record is reloaded
  // from disk.
  selectFile(file);
  emit profilesChanged();
  return true;
}

void ProfilePage::undo() {
  if (fileName_.empty()) return;
  // Reading the file again drops every edit since the last save.
  loadFile(fileName_);
}

// Returns false only when the user chose Yes and the save failed; No discards the edits.
bool ProfilePage::offerSave() {
  if (!changed_) return true;
  if (dialogs_.ask(this, text(t::kProfileChanged), QMessageBox::Warning)) return save();
  undo();
  return true;
}

void ProfilePage::resetToDefaults() {
  if (fileName_.empty()) return;
  if (!dialogs_.ask(this, text(t::kResetQuestion), QMessageBox::Question)) return;
  const std::string name = name_->value();
  // builtinProfileNumber gives 0 for a profile that is not built in, and that profile is reset
  // with the generic defaults.
  resetProfile(profile_, builtinProfileNumber(name));
  // A profile that is not built in keeps its name: clearing it would rename
  // it "!" at the next save, and every box that uses it with it.
  if (builtinProfileNumber(name) == 0) profile_.setText(name, pf::kName);
  profile_.setText(toWindows1251(text(t::kDefaultTemplate)), pf::kRequestTemplate);
  // showRecord fills the name field from savedName_. The reset name is swapped in for that call,
  // then the disk name comes back, so the next save still detects the rename.
  const std::string keepName = profile_.getText(pf::kName);
  const std::string saved = savedName_;
  savedName_ = keepName;
  showRecord();
  savedName_ = saved;
  // The record now differs from the file, so it counts as changed until saved or undone.
  changed_ = true;
  undo_->setEnabled(true);
  save_->setEnabled(true);
}

// The new profile is written to disk at once with the default template and name, then shown. If
// there is no free file name, or the save fails, nothing happens.
void ProfilePage::newProfile() {
  if (!offerSave()) return;
  const std::optional<std::string> file = freeProfileFileName(paths_.listDir);
  if (!file) return;
  RecordFile fresh;
  fresh.setDirectory(paths_.listDir);
  fresh.setName(*file);
  resetProfile(fresh, 0);
  fresh.setText(toWindows1251(text(t::kDefaultTemplate)), pf::kRequestTemplate);
  fresh.setText(toWindows1251(text(t::kNewProfileName)), pf::kName);
  const std::optional<std::string> stored = saveProfile(fresh, paths_.listDir);
  if (!stored) return;
  selectFile(*file);
  emit profilesChanged();
  dialogs_.tell(this, text(t::kProfileCreated) + QLatin1Char(' ') + fromWindows1251(*stored),
                QMessageBox::Information);
}

void ProfilePage::copyProfile() {
  if (fileName_.empty()) return;
  // The form is stored first, so the copy includes the edits not yet saved.
  storeFields();
  const std::optional<std::string> file = freeProfileFileName(paths_.listDir);
  if (!file) return;
  RecordFile copy = profile_;
  copy.setDirectory(paths_.listDir);
  copy.setName(*file);
  // The copy is named after the shown name with the copy text in parentheses, e.g. "Work(copy)".
  copy.setText(name_->value() + "(" + toWindows1251(text(t::kCopyName)) + ")", pf::kName);
  const std::optional<std::string> stored = saveProfile(copy, paths_.listDir);
  if (!stored) return;
  // The shown profile's own changes stay unsaved; the copy holds them too.
  const bool hadChanges = changed_;
  changed_ = false;
  // undo() reloads the shown profile from disk, so its unsaved edits live on only in the copy.
  if (hadChanges) undo();
  selectFile(*file);
  emit profilesChanged();
  dialogs_.tell(this, text(t::kProfileCreated) + QLatin1Char(' ') + fromWindows1251(*stored),
                QMessageBox::Information);
}

// The question lists every box that uses the profile's saved name, e.g. number 7 appears as
// "BOX_0007  " followed by its address.
void ProfilePage::deleteProfile() {
  if (fileName_.empty()) return;
  QString question = text(t::kDeleteProfileQuestion);
  const std::vector<ProfileUser> users = boxesUsingProfile(paths_.storeDir, savedName_);
  if (!users.empty()) {
    question += QStringLiteral("\n\n") + text(t::kProfileUsedBy);
    for (const ProfileUser& user : users) {
      question += QStringLiteral("\n") + QString::asprintf("BOX_%04d  ", user.number) +
                  fromWindows1251(user.address);
    }
  }
  if (!dialogs_.ask(this, question, QMessageBox::Warning)) return;
  qg::deleteProfile(paths_.listDir, paths_.storeDir, fileName_);
  // The edits are gone with the file, so nothing is left to offer to save when row 0 is shown.
  changed_ = false;
  reload(0);
  emit profilesChanged();
}

void ProfilePage::addRule(std::uint8_t type) {
  if (fileName_.empty()) return;
  // The form is stored first, so the record is current before qg::addRule changes its rule layout.
  storeFields();
  const int slot = qg::addRule(profile_, type, *zones_);
  // A negative slot means no rule was added, and nothing counts as changed.
  if (slot < 0) return;
  showRules(slot);
  changed_ = true;
  undo_->setEnabled(true);
  save_->setEnabled(true);
}

void ProfilePage::removeSelectedRule() {
  if (fileName_.empty() || ruleRow_ < 0) return;
  storeFields();
  const int row = ruleRow_;
  // A count of 0 means nothing was removed.
  if (removeRule(profile_, static_cast<std::size_t>(row)) == 0) return;
  // Selecting the same row shows the rule that moved into its place, or the new last rule through
  // showRules' clamp.
  showRules(row);
  changed_ = true;
  undo_->setEnabled(true);
  save_->setEnabled(true);
}

void ProfilePage::setRuleEditing(bool on) {
  profiles_->setEnabled(!on);
  type_->setEnabled(on);
  addRule_->setEnabled(on);
  removeRule_->setEnabled(on);
  // The editor is enabled only when a rule is also selected, the same rule as in ruleSelected.
  ruleEditor_->setEnabled(on && ruleRow_ >= 0);
  for (QPushButton* button : {new_, copy_, delete_, reset_}) button->setEnabled(!on);
}

void ProfilePage::chooseSound(QLineEdit* field) {
  const QString chosen =
      dialogs_.openFile(this, field->text(), QStringLiteral("Audio files (*.wav);;All files (*)"));
  // A cancelled dialog returns an empty string and leaves the field as it was. A chosen path
  // reaches the record through textChanged and markChanged.
  if (!chosen.isEmpty()) field->setText(chosen);
}

uicore::TableState ProfilePage::listState() const {
  uicore::TableState state;
  // With no current profile, row -1 is stored as 0.
  state.row = static_cast<std::uint16_t>(std::max(0, profiles_->currentRow()));
  return state;
}

}  // namespace qg::ui
