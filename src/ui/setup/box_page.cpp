/*
 * Edits the mail boxes kept in the store folder: a table lists them, and a form below shows the
 * selected box's incoming, outgoing and checking settings. reload reads the table and loads one
 * box through loadBox and showForm; form reads the widgets back for save and for the connection
 * test. number_ is the box on the form (0 for none), shownRow_ its table row, changed_ whether the
 * form holds edits, and loading_ keeps programmatic filling from counting as an edit. The
 * connection test runs on another thread through std::async and is collected by a 100 ms poll.
 */
#include "ui/setup/box_page.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "engine/box_setup.h"
#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/connection_test.h"
#include "uicore/setup_text_ids.h"

namespace qg::ui {

namespace {

namespace t = uicore::text;

constexpr int kTestPollMs = 100;
// The analysis radio buttons get ids 1 to 3.
constexpr int kAnalysisChoices = 3;

// The modes in the order of the TLS choice ("none~STARTTLS~implicit").
constexpr PopTls kTlsOrder[] = {PopTls::None, PopTls::StartTls, PopTls::Implicit};

// Formats a time in seconds as local day.month.year hours:minutes; if localtime_r fails, the empty
// buffer gives an empty string.
QString checkTime(std::int64_t seconds) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm parts{};
  char text[32] = "";
  if (localtime_r(&time, &parts) != nullptr) {
    std::strftime(text, sizeof text, "%d.%m.%y %H:%M", &parts);
  }
  return QString::fromLatin1(text);
}

}  // namespace

BoxPage::BoxPage(const PathBlock& paths, const LanguageTable& language, const SetupDialogs& dialogs,
                 QWidget* parent)
    : QWidget(parent), paths_(paths), language_(language), dialogs_(dialogs) {
  build();
  testTimer_.setInterval(kTestPollMs);
  connect(&testTimer_, &QTimer::timeout, this, &BoxPage::pollTest);
}

BoxPage::~BoxPage() {
  // The test's waits are bounded by its time-out.
  if (testRun_.valid()) testRun_.wait();
}

QString BoxPage::text(std::uint32_t number) const {
  return languageText(language_, number);
}

void BoxPage::build() {
  // Every text field gets this same refusal text.
  const QString refusal = text(t::kNotWindows1251);
  const auto hint = [this](QWidget* widget, std::uint32_t number) {
    widget->setToolTip(text(number));
  };

  // Seven columns; currentCellChanged passes only the new row on to rowChanged.
  list_ = new QTableWidget(0, ColumnCount, this);
  list_->setHorizontalHeaderLabels({text(t::kColumnFolder), text(t::kColumnAddress),
                                    text(t::kColumnState), text(t::kColumnMessages),
                                    text(t::kColumnInterval), text(t::kColumnProfile),
                                    text(t::kColumnLastCheck)});
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setWordWrap(false);
  list_->verticalHeader()->hide();
  list_->horizontalHeader()->setStretchLastSection(true);
  list_->setColumnWidth(Folder, 80);
  list_->setColumnWidth(Address, 170);
  list_->setColumnWidth(State, 50);
  list_->setColumnWidth(Counts, 110);
  list_->setColumnWidth(Interval, 100);
  list_->setColumnWidth(Profile, 100);
  connect(list_, &QTableWidget::currentCellChanged, this,
          [this](int row, int, int, int) { rowChanged(row); });

  // kMaxBoxText caps the ordinary text fields and kMaxPassword the two passwords.
  address_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(address_, t::kBoxHintFirst + 0);
  moreAddresses_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(moreAddresses_, t::kBoxHintFirst + 1);
  pop3Host_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(pop3Host_, t::kBoxHintFirst + 2);
  pop3Port_ = new NumberField(uicore::kMaxPort);
  // Wide enough for six zeros, so a five-digit port shows whole.
  pop3Port_->setMinimumWidth(pop3Port_->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
  hint(pop3Port_, t::kBoxHintFirst + 3);
  tls_ = new QComboBox;
  // The translated text holds the three TLS names separated by '~'; item index k stands for
  // kTlsOrder[k].
  tls_->addItems(text(t::kTlsModes).split(QLatin1Char('~')));
  hint(tls_, t::kHintTls);
  user_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(user_, t::kBoxHintFirst + 4);
  password_ = new TextField(static_cast<int>(kMaxPassword), refusal);
  password_->setEchoMode(QLineEdit::Password);
  hint(password_, t::kBoxHintFirst + 5);
  smtpHost_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(smtpHost_, t::kBoxHintFirst + 6);
  smtpPort_ = new NumberField(uicore::kMaxPort);
  smtpPort_->setMinimumWidth(smtpPort_->fontMetrics().horizontalAdvance(QStringLiteral("000000")));
  hint(smtpPort_, t::kBoxHintFirst + 7);
  smtpTls_ = new QComboBox;
  smtpTls_->addItems(text(t::kTlsModes).split(QLatin1Char('~')));
  hint(smtpTls_, t::kHintSmtpTls);
  smtpUser_ = new TextField(static_cast<int>(kMaxBoxText), refusal);
  hint(smtpUser_, t::kHintSmtpUser);
  smtpPassword_ = new TextField(static_cast<int>(kMaxPassword), refusal);
  smtpPassword_->setEchoMode(QLineEdit::Password);
  hint(smtpPassword_, t::kHintSmtpPassword);
  interval_ = new NumberField(kMaxInterval);
  hint(interval_, t::kBoxHintFirst + 8);
  profile_ = new QComboBox;
  hint(profile_, t::kBoxHintFirst + 9);
  analysis_ = new QButtonGroup(this);
  enabled_ = new QCheckBox(text(t::kBoxEnabled));
  hint(enabled_, t::kBoxHintFirst + 11);
  checkAtStart_ = new QCheckBox(text(t::kCheckAtStart));
  hint(checkAtStart_, t::kBoxHintFirst + 12);
  onlyOnRequest_ = new QCheckBox(text(t::kOnlyOnRequest));
  hint(onlyOnRequest_, t::kBoxHintFirst + 13);

  auto* incoming = new QGroupBox(text(t::kFrameIncoming));
  auto* incomingForm = new QFormLayout(incoming);
  incomingForm->addRow(text(t::kLabelAddress), address_);
  incomingForm->addRow(text(t::kLabelMoreAddresses), moreAddresses_);
  incomingForm->addRow(text(t::kLabelServer), pop3Host_);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(pop3Port_);
  portRow->addWidget(new QLabel(text(t::kLabelTls)));
  portRow->addWidget(tls_, 1);
  incomingForm->addRow(text(t::kLabelPort), portRow);
  incomingForm->addRow(text(t::kLabelUser), user_);
  incomingForm->addRow(text(t::kLabelPassword), password_);

  auto* outgoing = new QGroupBox(text(t::kFrameOutgoing));
  auto* outgoingForm = new QFormLayout(outgoing);
  outgoingForm->addRow(text(t::kLabelServer), smtpHost_);
  auto* smtpPortRow = new QHBoxLayout;
  smtpPortRow->addWidget(smtpPort_);
  smtpPortRow->addWidget(new QLabel(text(t::kLabelTls)));
  smtpPortRow->addWidget(smtpTls_, 1);
  outgoingForm->addRow(text(t::kLabelPort), smtpPortRow);
  outgoingForm->addRow(text(t::kLabelUser), smtpUser_);
  outgoingForm->addRow(text(t::kLabelPassword), smtpPassword_);

  auto* analysisFrame = new QGroupBox(text(t::kFrameAnalysis));
  hint(analysisFrame, t::kBoxHintFirst + 10);
  auto* analysisLayout = new QVBoxLayout(analysisFrame);
  // Text numbers kAnalysisHeaders, +1 and +2 get ids 1, 2 and 3; the id is the value the form
  // carries as its option.
  for (int k = 0; k < kAnalysisChoices; ++k) {
    auto* choice = new QRadioButton(text(t::kAnalysisHeaders + static_cast<std::uint32_t>(k)));
    hint(choice, t::kBoxHintFirst + 10);
    analysis_->addButton(choice, k + 1);
    analysisLayout->addWidget(choice);
  }

  auto* right = new QVBoxLayout;
  right->addWidget(outgoing);
  auto* settingsForm = new QFormLayout;
  auto* intervalRow = new QHBoxLayout;
  intervalRow->addWidget(interval_);
  intervalRow->addWidget(new QLabel(text(t::kMinutes)));
  intervalRow->addStretch();
  settingsForm->addRow(text(t::kLabelInterval), intervalRow);
  settingsForm->addRow(text(t::kLabelProfile), profile_);
  right->addLayout(settingsForm);
  right->addWidget(analysisFrame);
  right->addStretch();

  auto* left = new QVBoxLayout;
  left->addWidget(incoming);
  left->addWidget(enabled_);
  left->addWidget(checkAtStart_);
  left->addWidget(onlyOnRequest_);
  left->addStretch();

  auto* fieldsRow = new QHBoxLayout;
  fieldsRow->addLayout(left, 1);
  fieldsRow->addLayout(right, 1);

  save_ = new QPushButton(text(t::kSave));
  hint(save_, t::kBoxHintFirst + 14);
  cancel_ = new QPushButton(text(t::kCancel));
  hint(cancel_, t::kBoxHintFirst + 15);
  new_ = new QPushButton(text(t::kNewBox));
  hint(new_, t::kBoxHintFirst + 16);
  delete_ = new QPushButton(text(t::kDeleteBox));
  hint(delete_, t::kBoxHintFirst + 17);
  test_ = new QPushButton(text(t::kTestConnection));
  hint(test_, t::kHintTestConnection);
  testResult_ = new QLabel;
  testResult_->setWordWrap(true);
  testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {save_, cancel_, new_, delete_, test_}) buttons->addWidget(button);
  buttons->addStretch();

  auto* layout = new QVBoxLayout(this);
  // The fields take the room they need; the list gets the rest.
  layout->addWidget(list_, 1);
  layout->addLayout(fieldsRow, 0);
  layout->addWidget(testResult_);
  layout->addLayout(buttons);

  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_, &QPushButton::clicked, this, &BoxPage::cancel);
  // The button creates a box with an empty address.
  connect(new_, &QPushButton::clicked, this, [this] { newBox({}); });
  connect(delete_, &QPushButton::clicked, this, &BoxPage::deleteSelected);
  connect(test_, &QPushButton::clicked, this, &BoxPage::testConnection);
  // Keys for the page's two main commands (and for driving it without a
  // pointer), while the page is shown.
  const auto shortcut = [this](QKeyCombination keys, auto action) {
    // The shortcuts belong to the page and each checks isVisible, so the keys do nothing while the
    // page is not shown; Ctrl+S saves only when something changed.
    new QShortcut(QKeySequence(keys), this, [this, action] {
      if (isVisible()) action();
    });
  };
  shortcut(Qt::CTRL | Qt::Key_S, [this] {
    if (changed_) save();
  });
  shortcut(Qt::CTRL | Qt::Key_N, [this] { newBox({}); });
  // Tab goes through the fields in the order they are read.
  QWidget* order[] = {address_, moreAddresses_, pop3Host_,     pop3Port_,     tls_,
                      user_,    password_,      smtpHost_,     smtpPort_,     interval_,
                      profile_, enabled_,       checkAtStart_, onlyOnRequest_};
  // setTabOrder on each neighbouring pair chains the whole list: address, then more addresses, and
  // so on to the last check box.
  for (std::size_t k = 1; k < std::size(order); ++k) setTabOrder(order[k - 1], order[k]);

  // Changes made while loading_ is set come from showForm or setProfileNames, not the user, and
  // leave changed_ alone.
  const auto edited = [this] {
    if (!loading_) setChanged(true);
  };
  // fields_ gathers the widgets that enableFields switches together; test_ and delete_ are in it,
  // so testing and deleting are off whenever no box is loaded.
  for (QLineEdit* field :
       std::initializer_list<QLineEdit*>{address_, moreAddresses_, pop3Host_, pop3Port_, user_,
                                         password_, smtpHost_, smtpPort_, interval_}) {
    connect(field, &QLineEdit::textChanged, this, edited);
    fields_.append(field);
  }
  for (QComboBox* choice : {tls_, smtpTls_, profile_}) {
    connect(choice, &QComboBox::currentIndexChanged, this, edited);
    fields_.append(choice);
  }
  for (QCheckBox* check : {enabled_, checkAtStart_, onlyOnRequest_}) {
    connect(check, &QCheckBox::toggled, this, edited);
    fields_.append(check);
  }
  // idToggled fires for the button going off as well as for the one going on; reacting only to on
  // counts each choice once.
  connect(analysis_, &QButtonGroup::idToggled, this, [edited](int, bool on) {
    if (on) edited();
  });
  fields_.append(analysisFrame);
  fields_.append(test_);
  fields_.append(delete_);
  // A new page starts with no edits and disabled until reload shows a box.
  setChanged(false);
  enableFields(false);
}

void BoxPage::setProfileNames(const std::vector<std::string>& names) {
  // loading_ is saved and restored rather than simply cleared, because this may run while a box is
  // being loaded; refilling the combo must not mark the form changed.
  const bool wasLoading = loading_;
  loading_ = true;
  const QString current = profile_->currentText();
  profile_->clear();
  for (const std::string& name : names) profile_->addItem(fromWindows1251(name));
  // The shown profile survives a new name list: if the list lacks it, it is put back at the top
  // and selected again; with no current text, the combo keeps its first name selected.
  if (!current.isEmpty()) {
    if (profile_->findText(current) < 0) profile_->insertItem(0, current);
    profile_->setCurrentIndex(profile_->findText(current));
  }
  loading_ = wasLoading;
}

void BoxPage::fillRow(int row, const uicore::BoxRow& box) {
  const auto cell = [&](int column, const QString& value) {
    auto* item = new QTableWidgetItem(value);
    list_->setItem(row, column, item);
    return item;
  };
  cell(Folder, QString::fromStdString(box.folder));
  cell(Address, fromWindows1251(box.address));
  QStyle* style = QApplication::style();
  QTableWidgetItem* state = cell(State, {});
  // The state cell shows a standard style icon; its tool tip carries the text and, for an invalid
  // box, also the reason from boxCheckText.
  if (box.check == BoxCheck::Valid) {
    state->setIcon(style->standardIcon(QStyle::SP_DialogApplyButton));
    state->setToolTip(text(t::kStateReady));
  } else if (box.check == BoxCheck::Disabled) {
    state->setIcon(style->standardIcon(QStyle::SP_MediaPause));
    state->setToolTip(text(t::kStateDisabled));
  } else {
    state->setIcon(style->standardIcon(QStyle::SP_MessageBoxWarning));
    state->setToolTip(text(t::kStateInvalid) + QStringLiteral(": ") +
                      QString::fromStdString(boxCheckText(box.check)));
  }
  cell(Counts, QString::fromStdString(box.counts));
  // "%5d" pads the minutes to five places, so 15 becomes "   15" before the unit; the unit goes in
  // as UTF-8, which QString::asprintf expects for %s.
  cell(Interval, QString::asprintf("%5d %s", box.interval, text(t::kMinutes).toUtf8().constData()));
  cell(Profile, fromWindows1251(box.profile));
  QString last = text(t::kNeverChecked);
  // With a recorded check the cell reads time, OK or failure, and the reason; otherwise the
  // never-checked text. The tool tip repeats it, as the reason can be long.
  if (box.lastCheck) {
    last = checkTime(box.lastCheck->time) + QStringLiteral(" ") +
           (box.lastCheck->ok ? text(t::kCheckOk) : text(t::kCheckFailed)) + QStringLiteral(": ") +
           QString::fromStdString(box.lastCheck->reason);
  }
  cell(LastCheck, last)->setToolTip(last);
}

void BoxPage::reload(int row) {
  rows_ = uicore::listBoxRows(paths_.storeDir);
  // Signals are blocked while the rows are replaced, so clearing and filling do not call
  // rowChanged.
  const bool blocked = list_->blockSignals(true);
  list_->clearContents();
  list_->setRowCount(static_cast<int>(rows_.size()));
  for (std::size_t k = 0; k < rows_.size(); ++k) fillRow(static_cast<int>(k), rows_[k]);
  list_->blockSignals(blocked);
  // The page is blank and disabled until a row is shown.
  loading_ = true;
  showForm({});
  address_->clear();
  loading_ = false;
  // number_ 0 and shownRow_ -1 mean no box is shown, so save and cancel do nothing until loadBox
  // succeeds.
  number_ = 0;
  shownRow_ = -1;
  setChanged(false);
  enableFields(false);
  if (rows_.empty()) return;
  // A row outside the table falls back to the first: reload(-1), or setListState with a stale row,
  // shows row 0.
  if (row < 0 || row >= static_cast<int>(rows_.size())) row = 0;
  // The row is selected with signals off and the box loaded directly, so it loads once and without
  // offerSave.
  list_->blockSignals(true);
  list_->setCurrentCell(row, 0);
  list_->blockSignals(blocked);
  loadBox(rows_[static_cast<std::size_t>(row)].number);
  shownRow_ = row;
}

void BoxPage::rowChanged(int row) {
  // Selecting the shown row again, or no row (-1), changes nothing.
  if (row == shownRow_ || row < 0 || row >= static_cast<int>(rows_.size())) return;
  // offerSave fails only when saving the edits failed; the table then goes back to the shown row
  // and the unsaved form stays.
  if (!offerSave()) {
    const bool blocked = list_->blockSignals(true);
    list_->setCurrentCell(shownRow_, 0);
    list_->blockSignals(blocked);
    return;
  }
  shownRow_ = row;
  loadBox(rows_[static_cast<std::size_t>(row)].number);
}

void BoxPage::loadBox(int number) {
  RecordFile record;
  // number_ is cleared first, so after a failed load the form is disabled and save and cancel have
  // no box to act on.
  number_ = 0;
  if (!qg::loadBox(paths_.storeDir, number, record)) {
    enableFields(false);
    return;
  }
  number_ = number;
  showForm(uicore::readBoxForm(record));
  enableFields(true);
  setChanged(false);
  // A result left from an earlier test is cleared.
  testResult_->clear();
}

void BoxPage::showForm(const uicore::BoxForm& form) {
  // Every setter below fires an edit signal; loading_ keeps those from marking the form changed.
  loading_ = true;
  address_->setValue(form.address);
  moreAddresses_->setValue(form.moreAddresses);
  pop3Host_->setValue(form.pop3Host);
  pop3Port_->setText(QString::fromStdString(form.pop3Port));
  // The combo index is the mode's position in kTlsOrder; Implicit, for example, gives index 2.
  tls_->setCurrentIndex(static_cast<int>(
      std::find(std::begin(kTlsOrder), std::end(kTlsOrder), form.pop3Tls) - std::begin(kTlsOrder)));
  user_->setValue(form.user);
  password_->setValue(form.password);
  smtpHost_->setValue(form.smtpHost);
  smtpPort_->setText(QString::fromStdString(form.smtpPort));
  smtpTls_->setCurrentIndex(static_cast<int>(
      std::find(std::begin(kTlsOrder), std::end(kTlsOrder), form.smtpTls) - std::begin(kTlsOrder)));
  smtpUser_->setValue(form.smtpUser);
  smtpPassword_->setValue(form.smtpPassword);
  interval_->setText(QString::fromStdString(form.interval));
  const QString profile = fromWindows1251(form.profile);
  // A profile that is not among the known names is added at the top, so the box's own value still
  // shows.
  if (profile_->findText(profile) < 0) profile_->insertItem(0, profile);
  profile_->setCurrentIndex(profile_->findText(profile));
  // An option with no matching button (outside 1 to 3) leaves the radio buttons as they were.
  if (QAbstractButton* choice = analysis_->button(form.option)) choice->setChecked(true);
  enabled_->setChecked(form.enabled);
  checkAtStart_->setChecked(form.checkAtStart);
  onlyOnRequest_->setChecked(form.onlyOnRequest);
  loading_ = false;
}

uicore::BoxForm BoxPage::form() const {
  uicore::BoxForm form;
  form.address = address_->value();
  form.moreAddresses = moreAddresses_->value();
  form.pop3Host = pop3Host_->value();
  form.pop3Port = pop3Port_->text().toStdString();
  const int tls = tls_->currentIndex();
  // Any index outside 0 to 2, such as -1 for no selection, reads as StartTls.
  form.pop3Tls = tls >= 0 && tls < 3 ? kTlsOrder[tls] : PopTls::StartTls;
  form.user = user_->value();
  form.password = password_->value();
  form.smtpHost = smtpHost_->value();
  form.smtpPort = smtpPort_->text().toStdString();
  const int smtpTls = smtpTls_->currentIndex();
  form.smtpTls = smtpTls >= 0 && smtpTls < 3 ? kTlsOrder[smtpTls] : PopTls::StartTls;
  form.smtpUser = smtpUser_->value();
  form.smtpPassword = smtpPassword_->value();
  form.interval = interval_->text().toStdString();
  form.profile = toWindows1251(profile_->currentText());
  // checkedId() is -1 when no button is checked; the form then carries option 2.
  form.option = analysis_->checkedId() >= 1 ? analysis_->checkedId() : 2;
  form.enabled = enabled_->isChecked();
  form.checkAtStart = checkAtStart_->isChecked();
  form.onlyOnRequest = onlyOnRequest_->isChecked();
  return form;
}

void BoxPage::setChanged(bool changed) {
  changed_ = changed;
  // Save and Cancel can be clicked only while there are edits.
  save_->setEnabled(changed);
  cancel_->setEnabled(changed);
}

void BoxPage::enableFields(bool on) {
  for (QWidget* field : fields_) field->setEnabled(on);
}

bool BoxPage::save() {
  if (number_ == 0) return false;
  RecordFile record;
  // The record is read afresh from disk and only the form's values are written over it, so fields
  // the form does not show keep their stored values.
  if (!qg::loadBox(paths_.storeDir, number_, record)) return false;
  uicore::writeBoxForm(form(), record);
  if (!saveBoxRecord(record)) {
    // A failed write is reported with the path of the box's record file.
    dialogs_.tell(
        this,
        fillText(text(t::kCannotSave),
                 QString::fromStdString(record.directory() + "/" + std::string(kBoxRecordName))),
        QMessageBox::Critical);
    return false;
  }
  setChanged(false);
  // The row's address, interval, profile and state picture again.
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (rows_[k].number != number_) continue;
    for (const uicore::BoxRow& fresh : uicore::listBoxRows(paths_.storeDir)) {
      if (fresh.number == number_) rows_[k] = fresh;
    }
    const bool blocked = list_->blockSignals(true);
    fillRow(static_cast<int>(k), rows_[k]);
    list_->setCurrentCell(static_cast<int>(k), 0);
    list_->blockSignals(blocked);
  }
  emit boxesChanged();
  return true;
}

void BoxPage::cancel() {
  // Reloading from disk throws the edits away; with no box shown, only the changed mark is
  // cleared.
  if (number_ != 0) loadBox(number_);
  setChanged(false);
}

// Returns true when there is nothing to save, when the user declines (the edits are dropped) or
// when saving works; it returns false only when the chosen save fails.
bool BoxPage::offerSave() {
  if (!changed_) return true;
  if (dialogs_.ask(this, text(t::kBoxChangedQuestion), QMessageBox::Warning)) return save();
  cancel();
  return true;
}

int BoxPage::newBox(const std::string& address) {
  // Edits to the shown box are settled first; if saving them fails, no box is made.
  if (!offerSave()) return kBoxCannotCreate;
  std::string trimmed = address;
  const bool valid = isValidMailbox(trimmed);
  const int number = createBox(paths_.storeDir, address);
  // The duplicate case is told to the user; any number not above zero is returned without touching
  // the table.
  if (number == kBoxDuplicateAddress) {
    dialogs_.tell(this, text(t::kBoxExists), QMessageBox::Information);
  }
  if (number <= 0) return number;
  // reload(-1) first loads row 0; selecting the new box's row afterwards, with signals on, goes
  // through rowChanged, which loads the new box, as reload left nothing unsaved.
  reload(-1);
  for (std::size_t k = 0; k < rows_.size(); ++k) {
    if (rows_[k].number == number) list_->setCurrentCell(static_cast<int>(k), 0);
  }
  // Focus and selection go to the address, so it can be typed over at once.
  address_->setFocus();
  address_->selectAll();
  emit boxesChanged();
  // An address that isValidMailbox rejects gets a message naming the new box's folder.
  if (!valid) {
    dialogs_.tell(
        this,
        QStringLiteral("%1  %2").arg(text(t::kNewBoxPlaceholder),
                                     QString::fromStdString(boxDirectory(paths_.storeDir, number))),
        QMessageBox::Information);
  }
  return number;
}

void BoxPage::deleteSelected() {
  if (number_ == 0) return;
  const BoxMailCounts counts = countBoxMail(boxDirectory(paths_.storeDir, number_));
  // Mail counted in the box's in, out or tmp stops deletion before the user is asked.
  if (counts.in + counts.out + counts.tmp > 0) {
    dialogs_.tell(this, text(t::kBoxHoldsMail), QMessageBox::Critical);
    return;
  }
  if (!dialogs_.ask(this, text(t::kDeleteBoxQuestion), QMessageBox::Question)) return;
  // removeBox checks again and can still refuse if the box took mail after the first count.
  if (removeBox(paths_.storeDir, number_) == BoxRemoval::HoldsMail) {
    dialogs_.tell(this, text(t::kBoxHoldsMail), QMessageBox::Critical);
    return;
  }
  setChanged(false);
  // After deletion the first row is shown.
  reload(0);
  emit boxesChanged();
}

void BoxPage::testConnection() {
  // Only one test runs at a time; the future stays valid until pollTest collects it.
  if (testRun_.valid()) return;
  uicore::ConnectionTest test;
  const uicore::BoxForm values = form();
  test.host = values.pop3Host;
  // The port is the field's number; text that is not a number gives 0.
  test.port = static_cast<std::uint16_t>(pop3Port_->text().toUInt());
  test.tls = values.pop3Tls;
  test.user = values.user;
  test.password = values.password;
  RecordFile record;
  // The stored pin is taken only for a box that loads from disk; edits on the form never change
  // it.
  if (number_ != 0 && qg::loadBox(paths_.storeDir, number_, record)) {
    test.pin = record.getText(box_field::kPop3Pin);
  }
  testResult_->setText(text(t::kTestRunning));
  test_->setEnabled(false);
  // The lambda holds its own copy of test, so the worker thread reads nothing from the page's
  // widgets.
  testRun_ = std::async(std::launch::async, [test] { return uicore::testConnection(test); });
  testTimer_.start();
}

void BoxPage::pollTest() {
  if (!testRun_.valid() ||
      testRun_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    return;
  }
  testTimer_.stop();
  // get() empties the future, which lets testConnection start another; an empty failure text means
  // success.
  const std::string failure = testRun_.get();
  testResult_->setText(failure.empty()
                           ? text(t::kTestOk)
                           : fillText(text(t::kTestFailed), QString::fromStdString(failure)));
  // The button comes back only if a box is still shown.
  test_->setEnabled(number_ != 0);
}

uicore::TableState BoxPage::listState() const {
  uicore::TableState state;
  // With no current row (-1), row 0 is saved.
  state.row = static_cast<std::uint16_t>(std::max(0, list_->currentRow()));
  return state;
}

void BoxPage::setListState(const uicore::TableState& state) {
  // Restoring a state reloads the table and shows the saved row, or row 0 if that row no longer
  // exists.
  reload(state.row);
}

}  // namespace qg::ui
