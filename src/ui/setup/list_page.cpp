/*
 * Edits one of four list files (addresses, expressions, country zones or domains) on a setup page.
 * reload reads the file into rows_: each row keeps its record's stored bytes plus the decoded
 * entry of the page's kind, and fillTable shows the rows with a colour choice in column 0. Cell
 * edits and combo boxes change the decoded entry and mark the page changed; save builds a payload
 * from the rows, saves it and reloads. A damaged list disables the table and the editing buttons
 * and can't be saved from here. The filling_ flag keeps cellEdited from reacting while the page
 * writes its own cells.
 */
#include "ui/setup/list_page.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QShortcut>
#include <QStringDecoder>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/address_import.h"
#include "engine/list_edit.h"
#include "engine/log_table.h"
#include "text/charsets.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/box_form.h"
#include "uicore/setup_text_ids.h"

namespace qg::ui {

namespace {

namespace t = uicore::text;

// The import reads at most this much of a file.
constexpr qint64 kImportFileLimit = 64 << 20;
// Typed weights are clamped to 0..255, the range of the std::uint8_t they are stored in.
constexpr int kWeightMax = 255;
// Ids of the three show buttons: build adds button k with id k+1, so they start at 1, and state()
// never stores less than 1.
constexpr int kShowAll = 1;
constexpr int kShowWhite = 2;
constexpr int kShowBlack = 3;

// The file name and text numbers that differ between the list kinds.
struct KindTexts {
  std::string_view file;
  std::uint32_t saveQuestion;
  std::uint32_t deleteQuestion;
  // build takes consecutive tooltip numbers from here in the noted order: addresses use 418 to 422
  // (five, with import), while expressions use 423 to 426 (four, no import).
  std::uint32_t firstHint;  // list, show, [import,] save, cancel
};

KindTexts kindTexts(ListKind kind) {
  switch (kind) {
    case ListKind::Addresses:
      return {kAddressListFile, t::kAddressesChanged, t::kDeleteAddress, 418};
    case ListKind::Expressions:
      return {kExpressionListFile, t::kExpressionsChanged, t::kDeleteExpression, 423};
    case ListKind::Zones:
      return {kCountryZoneListFile, t::kZonesChanged, t::kDeleteEntry, 427};
    case ListKind::Domains:
      return {kDomainListFile, t::kDomainsChanged, t::kDeleteEntry, 431};
  }
  return {};
}

// Columns per kind.
enum AddressColumn { kAddressColour, kAddressName, kAddressText };
enum ExpressionColumn { kExprColour, kExprField, kExprText, kExprWeight };
enum ZoneColumn { kZoneColour, kZoneCode, kZoneWeight };
enum DomainColumn { kDomainColour, kDomainText };

// The decoded text is thrown away; only the decoder's error flag decides, so an empty file counts
// as valid UTF-8.
bool validUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString ignored = decoder(bytes);
  return !decoder.hasError();
}

}  // namespace

ListPage::ListPage(ListKind kind, const PathBlock& paths, const LanguageTable& language,
                   const SetupDialogs& dialogs, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      paths_(paths),
      language_(language),
      dialogs_(dialogs),
      fileName_(kindTexts(kind).file) {
  // build must come first: reload writes note_ and enables table_, add_, remove_ and import_,
  // which build creates.
  build();
  reload();
}

QString ListPage::text(std::uint32_t number) const {
  return languageText(language_, number);
}

// The record width that LogTable uses to split and build the list file, taken from the entry type
// of the page's kind.
std::size_t ListPage::recordBytes() const {
  switch (kind_) {
    case ListKind::Addresses:
      return AddressEntry::kRecordBytes;
    case ListKind::Expressions:
      return ExpressionEntry::kRecordBytes;
    case ListKind::Zones:
      return ZoneEntry::kRecordBytes;
    case ListKind::Domains:
      return DomainEntry::kRecordBytes;
  }
  return 1;
}

void ListPage::build() {
  const KindTexts texts = kindTexts(kind_);
  // Advanced after each control that takes a tooltip, so the texts follow the order given in
  // KindTexts.
  std::uint32_t hint = texts.firstHint;

  QStringList titles{text(t::kColumnColour)};
  switch (kind_) {
    case ListKind::Addresses:
      titles << text(t::kColumnName) << text(t::kColumnAddress);
      break;
    case ListKind::Expressions:
      titles << text(t::kColumnField) << text(t::kColumnText) << text(t::kLabelWeight);
      break;
    case ListKind::Zones:
      titles << text(t::kColumnCode) << text(t::kLabelWeight);
      break;
    case ListKind::Domains:
      titles << text(t::kColumnDomain);
      break;
  }
  // The column count follows the titles: 3 for addresses and zones, 4 for expressions, 2 for
  // domains, matching the column enums.
  table_ = new QTableWidget(0, static_cast<int>(titles.size()));
  table_->setHorizontalHeaderLabels(titles);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setColumnWidth(0, 90);
  if (kind_ == ListKind::Addresses) table_->setColumnWidth(kAddressName, 200);
  if (kind_ == ListKind::Expressions) {
    table_->setColumnWidth(kExprField, 170);
    table_->setColumnWidth(kExprText, 330);
  }
  // The add and remove buttons copy this same tooltip, so the list text also covers them.
  table_->setToolTip(text(hint++));
  connect(table_, &QTableWidget::cellChanged, this, &ListPage::cellEdited);
  // Insert adds an entry and Delete removes the selected one (not while a
  // cell is being edited: the editor has the focus then).
  for (const auto& [key, action] : {std::pair{Qt::Key_Insert, &ListPage::addEntry},
                                    std::pair{Qt::Key_Delete, &ListPage::removeSelected}}) {
    auto* shortcut = new QShortcut(QKeySequence(key), table_);
    // WidgetShortcut fires only while the table itself has the focus, so the keys do nothing in
    // the other controls.
    shortcut->setContext(Qt::WidgetShortcut);
    connect(shortcut, &QShortcut::activated, this, action);
  }

  show_ = new QButtonGroup(this);
  auto* showRow = new QHBoxLayout;
  const std::uint32_t showTexts[] = {t::kAll, t::kShowWhite, t::kShowBlack};
  // All three show buttons share one tooltip, so hint is advanced once, after the loop.
  for (int k = 0; k < 3; ++k) {
    auto* choice = new QRadioButton(text(showTexts[k]));
    choice->setToolTip(text(hint));
    show_->addButton(choice, k + 1);
    showRow->addWidget(choice);
  }
  ++hint;
  show_->button(kShowAll)->setChecked(true);
  // idToggled fires for the button switched off as well as the one switched on; filtering only on
  // the switch-on avoids filtering twice.
  connect(show_, &QButtonGroup::idToggled, this, [this](int, bool on) {
    if (on) applyFilter();
  });
  showRow->addStretch();

  add_ = new QPushButton(text(t::kAddEntry));
  add_->setToolTip(table_->toolTip());
  remove_ = new QPushButton(text(t::kRemoveEntry));
  remove_->setToolTip(table_->toolTip());
  // import_ stays null on the other kinds, which is why the button loop and reload skip null
  // controls.
  if (kind_ == ListKind::Addresses) {
    import_ = new QPushButton(text(t::kImport));
    import_->setToolTip(text(hint++));
    connect(import_, &QPushButton::clicked, this, &ListPage::chooseImport);
  }
  save_ = new QPushButton(text(t::kSave));
  save_->setToolTip(text(hint++));
  cancel_ = new QPushButton(text(t::kCancel));
  cancel_->setToolTip(text(hint++));
  connect(add_, &QPushButton::clicked, this, &ListPage::addEntry);
  connect(remove_, &QPushButton::clicked, this, &ListPage::removeSelected);
  connect(save_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_, &QPushButton::clicked, this, &ListPage::cancel);

  note_ = new QLabel;
  note_->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* button : {add_, remove_, import_, save_, cancel_}) {
    if (button != nullptr) buttons->addWidget(button);
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(showRow);
  layout->addWidget(table_, 1);
  layout->addWidget(note_);
  layout->addLayout(buttons);
}

// Rebuilds rows_ from the file and drops unsaved edits; it ends unchanged, with save and cancel
// disabled.
void ListPage::reload() {
  rows_.clear();
  note_->clear();
  const std::optional<std::vector<std::uint8_t>> payload =
      listForAddition(paths_.listDir, fileName_);
  damaged_ = !payload;
  if (damaged_) {
    // Never replaced from here: the analysis replaces a damaged list at its start.
    note_->setText(
        fillText(text(t::kCannotSave), QString::fromStdString(paths_.listDir + "/" + fileName_)));
  } else {
    // Each row keeps its raw record in stored, which payload later copies and patches, and only
    // the entry member of the page's kind is decoded.
    const LogTable table = LogTable::fromBytes(*payload, recordBytes());
    for (std::size_t k = 0; k < table.count(); ++k) {
      Row row;
      row.stored.assign(table.record(k).begin(), table.record(k).end());
      switch (kind_) {
        case ListKind::Addresses:
          row.address = decodeRecord<AddressEntry>(row.stored);
          break;
        case ListKind::Expressions:
          row.expression = decodeRecord<ExpressionEntry>(row.stored);
          break;
        case ListKind::Zones:
          row.zone = decodeRecord<ZoneEntry>(row.stored);
          break;
        case ListKind::Domains:
          row.domain = decodeRecord<DomainEntry>(row.stored);
          break;
      }
      rows_.push_back(std::move(row));
    }
  }
  // The save button is left out here because setChanged already keeps it disabled on a damaged
  // list.
  for (QWidget* control : std::initializer_list<QWidget*>{table_, add_, remove_, import_}) {
    if (control != nullptr) control->setEnabled(!damaged_);
  }
  fillTable();
  setChanged(false);
}

std::uint8_t ListPage::colourOf(const Row& row) const {
  switch (kind_) {
    case ListKind::Addresses:
      return row.address.colour;
    case ListKind::Expressions:
      return row.expression.colour;
    case ListKind::Zones:
      return row.zone.colour;
    case ListKind::Domains:
      return row.domain.colour;
  }
  return 0;
}

// All four entry members get the colour, so colourOf finds it whatever the kind; only the kind's
// own member is ever written out.
void ListPage::setColour(int index, std::uint8_t colour) {
  Row& row = rows_[static_cast<std::size_t>(index)];
  row.address.colour = row.expression.colour = row.zone.colour = row.domain.colour = colour;
}

void ListPage::fillTable() {
  // With filling_ set, cellEdited ignores the cellChanged signals from the page's own setItem
  // calls.
  filling_ = true;
  table_->clearContents();
  table_->setRowCount(static_cast<int>(rows_.size()));
  for (int k = 0; k < static_cast<int>(rows_.size()); ++k) fillRow(k);
  filling_ = false;
  // Rows are refilled all shown, so the current show choice is applied again afterwards.
  applyFilter();
}

void ListPage::fillRow(int index) {
  // fillRow runs both inside fillTable, with filling_ already set, and alone from cellEdited and
  // addEntry, so it restores the outer value instead of clearing it.
  const bool wasFilling = filling_;
  filling_ = true;
  const Row& row = rows_[static_cast<std::size_t>(index)];
  const auto cell = [&](int column, const QString& value) {
    table_->setItem(index, column, new QTableWidgetItem(value));
  };
  auto* colour = new QComboBox;
  colour->addItem(text(t::kWhite), list_colour::kWhite);
  colour->addItem(text(t::kBlack), list_colour::kBlack);
  const std::uint8_t value = colourOf(row);
  int at = colour->findData(value);
  // A colour other than white or black gets its own item showing its number, so the stored value
  // stays selected and is kept.
  if (at < 0) {
    colour->addItem(QString::number(value), value);
    at = colour->count() - 1;
  }
  colour->setCurrentIndex(at);
  connect(colour, &QComboBox::currentIndexChanged, this, [this, colour](int) {
    // The row is found by searching for this combo box, since removeRow shifts rows and an index
    // captured at fill time would go stale.
    for (int r = 0; r < table_->rowCount(); ++r) {
      if (table_->cellWidget(r, 0) != colour) continue;
      setColour(r, static_cast<std::uint8_t>(colour->currentData().toInt()));
      setChanged(true);
      applyFilter();
    }
  });
  table_->setCellWidget(index, 0, colour);
  switch (kind_) {
    case ListKind::Addresses:
      cell(kAddressName, fromWindows1251(row.address.name));
      cell(kAddressText, fromWindows1251(row.address.address));
      break;
    case ListKind::Expressions: {
      auto* field = new QComboBox;
      for (const std::string_view name : kExpressionFieldNames) {
        field->addItem(QString::fromLatin1(name.data(), static_cast<int>(name.size())));
      }
      // An out-of-range field gets an extra numbered item; choosing that item again leaves the
      // field as stored, because only indices below kExpressionFieldCount are written.
      if (row.expression.field >= kExpressionFieldCount) {
        field->addItem(QString::number(row.expression.field));
        field->setCurrentIndex(field->count() - 1);
      } else {
        field->setCurrentIndex(row.expression.field);
      }
      connect(field, &QComboBox::currentIndexChanged, this, [this, field](int choice) {
        for (int r = 0; r < table_->rowCount(); ++r) {
          if (table_->cellWidget(r, kExprField) != field) continue;
          if (choice < static_cast<int>(kExpressionFieldCount)) {
            rows_[static_cast<std::size_t>(r)].expression.field = static_cast<std::uint8_t>(choice);
            setChanged(true);
          }
        }
      });
      table_->setCellWidget(index, kExprField, field);
      cell(kExprText, fromWindows1251(row.expression.text));
      cell(kExprWeight, QString::number(row.expression.weight));
      break;
    }
    case ListKind::Zones:
      cell(kZoneCode, fromWindows1251(row.zone.codeText()));
      cell(kZoneWeight, QString::number(row.zone.weight));
      break;
    case ListKind::Domains:
      cell(kDomainText, fromWindows1251(row.domain.text));
      break;
  }
  filling_ = wasFilling;
}

void ListPage::cellEdited(int index, int column) {
  // Ignores the page's own writes and any row outside rows_.
  if (filling_ || index < 0 || index >= static_cast<int>(rows_.size())) return;
  QTableWidgetItem* item = table_->item(index, column);
  if (item == nullptr) return;
  Row& row = rows_[static_cast<std::size_t>(index)];
  const QString typed = item->text().trimmed();
  // When the typed text has no strict Windows-1251 form, refuse shows a tooltip at the cell and
  // fillRow puts the stored value back.
  const std::optional<std::string> bytes = uicore::strictWindows1251(typed.toStdString());
  const auto refuse = [&] {
    QToolTip::showText(table_->viewport()->mapToGlobal(table_->visualItemRect(item).bottomLeft()),
                       text(t::kNotWindows1251), table_);
    fillRow(index);
  };
  if (!bytes) {
    refuse();
    return;
  }
  // A non-number gives 0, and numbers are clamped: "300" stores 255 and "-5" stores 0.
  const auto weight = [&]() {
    bool ok = false;
    const int value = typed.toInt(&ok);
    return static_cast<std::uint8_t>(ok ? std::clamp(value, 0, kWeightMax) : 0);
  };
  switch (kind_) {
    case ListKind::Addresses:
      // Text is cut to the entry's byte maximum; fillRow then shows the cut value.
      if (column == kAddressName) row.address.name = bytes->substr(0, AddressEntry::kNameMax);
      if (column == kAddressText) row.address.address = bytes->substr(0, AddressEntry::kAddressMax);
      break;
    case ListKind::Expressions:
      if (column == kExprText) row.expression.text = bytes->substr(0, ExpressionEntry::kTextMax);
      if (column == kExprWeight) row.expression.weight = weight();
      break;
    case ListKind::Zones:
      // The code is padded with spaces or cut to two characters, then upper-cased: "x" becomes "X
      // " and "deu" becomes "DE".
      if (column == kZoneCode) {
        std::string code = *bytes;
        code.resize(2, ' ');
        for (char& c : code) c = static_cast<char>(upperCase1251(static_cast<std::uint8_t>(c)));
        row.zone.code = {code[0], code[1]};
      }
      if (column == kZoneWeight) row.zone.weight = weight();
      break;
    case ListKind::Domains:
      // Domains have one text column besides the colour combo box, so any edited cell is that
      // text.
      row.domain.text = bytes->substr(0, DomainEntry::kTextMax);
      break;
  }
  fillRow(index);  // shows what is stored (cut, clamped)
  setChanged(true);
}

void ListPage::applyFilter() {
  const int choice = show_->checkedId();
  for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
    const std::uint8_t colour = colourOf(rows_[static_cast<std::size_t>(r)]);
    // Any other id, kShowAll included, shows every row.
    const bool shown = choice == kShowWhite   ? colour == list_colour::kWhite
                       : choice == kShowBlack ? colour == list_colour::kBlack
                                              : true;
    table_->setRowHidden(r, !shown);
  }
}

void ListPage::setChanged(bool changed) {
  changed_ = changed;
  // A damaged list can be cancelled but never saved.
  save_->setEnabled(changed && !damaged_);
  cancel_->setEnabled(changed);
}

// Rows with no stored bytes (added or imported) are encoded whole; rows read from the file start
// from their stored bytes, and patchRecord applies the edited entry against the decoded original.
std::vector<std::uint8_t> ListPage::payload() const {
  LogTable table(recordBytes());
  for (const Row& row : rows_) {
    const std::span<std::uint8_t> out = table.append();
    if (row.stored.empty()) {
      switch (kind_) {
        case ListKind::Addresses:
          encodeRecord(row.address, out);
          break;
        case ListKind::Expressions:
          encodeRecord(row.expression, out);
          break;
        case ListKind::Zones:
          encodeRecord(row.zone, out);
          break;
        case ListKind::Domains:
          encodeRecord(row.domain, out);
          break;
      }
      continue;
    }
    std::copy(row.stored.begin(), row.stored.end(), out.begin());
    switch (kind_) {
      case ListKind::Addresses:
        patchRecord(out, decodeRecord<AddressEntry>(row.stored), row.address);
        break;
      case ListKind::Expressions:
        patchRecord(out, decodeRecord<ExpressionEntry>(row.stored), row.expression);
        break;
      case ListKind::Zones:
        patchRecord(out, decodeRecord<ZoneEntry>(row.stored), row.zone);
        break;
      case ListKind::Domains:
        patchRecord(out, decodeRecord<DomainEntry>(row.stored), row.domain);
        break;
    }
  }
  return {table.bytes().begin(), table.bytes().end()};
}

bool ListPage::save() {
  if (damaged_) return false;
  if (!saveListPayload(paths_.listDir, fileName_, payload())) {
    dialogs_.tell(
        this,
        fillText(text(t::kCannotSave), QString::fromStdString(paths_.listDir + "/" + fileName_)),
        QMessageBox::Critical);
    return false;
  }
  // Reloading gives every row its newly written bytes as stored and clears the changed state.
  reload();
  return true;
}

// True when there was nothing to save or the user chose not to save (the edits are then dropped by
// reload); false only when the save failed.
bool ListPage::offerSave() {
  if (!changed_) return true;
  if (dialogs_.ask(this, text(kindTexts(kind_).saveQuestion), QMessageBox::Warning)) {
    return save();
  }
  reload();
  return true;
}

void ListPage::addEntry() {
  if (damaged_) return;
  Row row;
  // A new zone row starts with a blank two-space code; the other kinds keep the entry defaults.
  row.zone.code = {' ', ' '};
  rows_.push_back(std::move(row));
  filling_ = true;
  table_->setRowCount(static_cast<int>(rows_.size()));
  fillRow(static_cast<int>(rows_.size()) - 1);
  filling_ = false;
  // Switching to show all keeps the new row from being hidden by a colour filter before it is
  // selected for editing.
  show_->button(kShowAll)->setChecked(true);
  applyFilter();
  // Column 1 is the first column after the colour box, where typing starts.
  table_->setCurrentCell(static_cast<int>(rows_.size()) - 1, 1);
  setChanged(true);
}

void ListPage::removeSelected() {
  // Table rows and rows_ share one order (hidden rows keep their index), so the current row
  // indexes rows_ directly.
  const int index = table_->currentRow();
  if (index < 0 || index >= static_cast<int>(rows_.size())) return;
  if (!dialogs_.ask(this, text(kindTexts(kind_).deleteQuestion), QMessageBox::Question)) return;
  rows_.erase(rows_.begin() + index);
  table_->removeRow(index);
  setChanged(true);
}

// Returns the number of entries added: 0 when the page is not the address list, the list is
// damaged or the file can't be opened.
int ListPage::importFile(const QString& path) {
  if (kind_ != ListKind::Addresses || damaged_) return 0;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  // A longer file is cut at the limit and only its first part is imported.
  const QByteArray bytes = file.read(kImportFileLimit);
  // UTF-8 when it is valid UTF-8, else taken as Windows-1251 already.
  const std::string text1251 =
      validUtf8(bytes) ? utf8ToWindows1251(bytes.toStdString()) : bytes.toStdString();
  std::vector<AddressEntry> entries;
  // importAddressList gets the current entries and appends to them; whatever lies past before
  // becomes new rows with no stored bytes, encoded whole at save.
  for (const Row& row : rows_) entries.push_back(row.address);
  const std::size_t before = entries.size();
  const AddressImportResult result = importAddressList(text1251, list_colour::kWhite, entries);
  for (std::size_t k = before; k < entries.size(); ++k) {
    Row row;
    row.address = entries[k];
    rows_.push_back(std::move(row));
  }
  // With nothing added, the rows, the table and the changed state are left as they were.
  if (result.added > 0) {
    // Sorted by address, the entries read from the file keeping their bytes.
    std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
      return a.address.address < b.address.address;
    });
    show_->button(kShowAll)->setChecked(true);
    fillTable();
    setChanged(true);
  }
  // The report goes to the note on every import, and the dialog shows it too when the import
  // stopped at a line.
  QString report = fillText(text(t::kImportAdded), QString::number(result.added));
  if (result.stoppedAtLine) {
    report += QLatin1Char('\n') +
              fillText(text(t::kImportStopped), QString::number(*result.stoppedAtLine));
  }
  note_->setText(report);
  if (result.stoppedAtLine) dialogs_.tell(this, report, QMessageBox::Warning);
  return static_cast<int>(result.added);
}

void ListPage::chooseImport() {
  const QString path = dialogs_.openFile(this, QString::fromStdString(paths_.listDir),
                                         QStringLiteral("Address lists (*.txt);;All files (*)"));
  if (!path.isEmpty()) importFile(path);
}

uicore::ListPageState ListPage::state() const {
  uicore::ListPageState state;
  // A table with no current row (-1) is stored as row 0, and a missing show choice as 1, show all.
  state.row = static_cast<std::uint16_t>(std::max(0, table_->currentRow()));
  state.topRow = static_cast<std::uint16_t>(std::max(0, table_->rowAt(0)));
  state.option = static_cast<std::uint8_t>(std::max(1, show_->checkedId()));
  return state;
}

void ListPage::setState(const uicore::ListPageState& state) {
  // An unknown option is ignored, and a row past the end of the list selects nothing.
  if (QAbstractButton* choice = show_->button(state.option)) choice->setChecked(true);
  if (state.row < rows_.size()) table_->setCurrentCell(state.row, 1);
}

}  // namespace qg::ui
