/*
 * Builds the history and protocol windows on top of the shared period logs. listPeriods fills the
 * selector with the periods, newest first. showPeriod loads one period's fixed-size records into
 * the model and sorts them by the log's time column, newest first, with the first row current. The
 * filter check boxes build a predicate that is set on the model, and "all" disables the per-type
 * boxes. A change of the current row refreshes the details (history) and the known-senders
 * buttons. After an add or remove, each button handler reruns that refresh, so the buttons show
 * the edit. open() must list the periods before loadPeriod(0), which indexes periodNumbers_.
 */
#include "ui/lists/log_windows.h"

#include <QGroupBox>
#include <QHeaderView>

#include "engine/history_record.h"
#include "engine/log_periods.h"
#include "engine/log_table.h"
#include "engine/protocol_file.h"
#include "text/date_record.h"
#include "text/display_time.h"
#include "ui/toolkit/ui_text.h"

namespace qg::ui {

namespace {

// A period file larger than this is not shown (no writer makes one).
constexpr std::size_t kMaxLogBytes = 64u << 20;
constexpr std::uint32_t kHistoryTitle = 181;
constexpr std::uint32_t kProtocolTitle = 193;
constexpr std::uint32_t kDetailsTitle = 192;
constexpr std::uint32_t kHistoryFilterTitle = 107;
constexpr std::uint32_t kProtocolFilterTitle = 126;
constexpr std::uint32_t kAllText = 177;
constexpr std::uint32_t kFirstEventText = 184;  // types 1 to 6: 184 to 189
// One minute in stamp units (microseconds); period numbers count minutes.
constexpr std::int64_t kMinute = 60'000'000;

// Any result other than kLogRead, including a file over kMaxLogBytes, gives no records; each
// record is copied out of the table.
std::vector<Record> loadRecords(const std::string& path, std::size_t recordSize) {
  LogTable table(recordSize);
  std::vector<Record> records;
  if (loadLogTable(path, table, kMaxLogBytes) != kLogRead) return records;
  for (std::size_t i = 0; i < table.count(); ++i) {
    const auto record = std::as_const(table).record(i);
    records.emplace_back(record.begin(), record.end());
  }
  return records;
}

// Reads a text field of fixed width: it stops at the first zero byte, or after size bytes when
// there is none.
std::string textField(const Record& record, std::size_t at, std::size_t size) {
  const auto first = record.begin() + static_cast<std::ptrdiff_t>(at);
  return std::string(first, std::find(first, first + static_cast<std::ptrdiff_t>(size), 0));
}

// The period files of one log and the time column its rows sort by.
struct PeriodLog {
  std::string_view extension;
  std::size_t recordSize;
  int timeColumn;
};
// History rows sort by column 14, protocol rows by column 0.
constexpr PeriodLog kHistoryLog{kHistoryExtension, kHistoryRecordSize, 14};
constexpr PeriodLog kProtocolLog{kProtocolExtension, kProtocolRecordSize, 0};

// Lists the periods of log in selector, newest first; returns their numbers.
std::vector<std::uint32_t> listPeriods(const PeriodLog& log, const std::string& programDir,
                                       char letter, QComboBox* selector) {
  // periodTitles relies on this newest-first order, since each title ends where the next newer
  // period starts.
  std::vector<std::uint32_t> numbers = listLogPeriods(programDir, log.extension);
  selector->clear();
  selector->addItems(periodTitles(numbers, letter));
  return numbers;
}

// Shows the rows of period index of numbers (none for an index out of
// range), newest first with the first row current; selector names it.
void showPeriod(const PeriodLog& log, const std::string& programDir,
                const std::vector<std::uint32_t>& numbers, int index, QComboBox* selector,
                RecordTableModel* model, RecordTableView* view) {
  std::vector<Record> records;
  // An index out of range (for example 0 when there are no periods) leaves the model empty and the
  // selector as it is.
  if (index >= 0 && static_cast<std::size_t>(index) < numbers.size()) {
    records = loadRecords(
        logFilePath(programDir,
                    periodFileName(numbers[static_cast<std::size_t>(index)], log.extension)),
        log.recordSize);
    selector->setCurrentIndex(index);
  }
  model->setRecords(std::move(records));
  model->sort(log.timeColumn, Qt::DescendingOrder);
  // With no rows nothing is current, so selected() returns nullptr and the details and buttons are
  // cleared.
  if (model->rowCount() > 0) view->setCurrentIndex(model->index(0, log.timeColumn));
}

QGroupBox* frame(QWidget* parent, const QString& title, QRect where) {
  auto* box = new QGroupBox(title, parent);
  box->setGeometry(where);
  box->setStyleSheet(QStringLiteral("QGroupBox { color: rgb(0, 119, 0); }"));
  return box;
}

}  // namespace

// Each period runs from its own start to the start of the newer period before it, and the newest
// period runs to now. Example: periods {1000, 400} give "minute 1000 -:- now" and "minute 400 -:-
// minute 1000", with minutes converted to stamps by kMinute.
QStringList periodTitles(const std::vector<std::uint32_t>& periods, char letter) {
  QStringList titles;
  const std::int64_t now = DateRecord::now().stamp;
  for (std::size_t i = 0; i < periods.size(); ++i) {
    const std::int64_t start = static_cast<std::int64_t>(periods[i]) * kMinute;
    const std::int64_t end = i == 0 ? now : static_cast<std::int64_t>(periods[i - 1]) * kMinute;
    titles << fromWindows1251(displayTime(DateRecord::fromStamp(start), letter, 0) + " -:- " +
                              displayTime(DateRecord::fromStamp(end), letter, 0));
  }
  return titles;
}

HistoryWindow::HistoryWindow(EngineState& state, const LanguageTable& language, QWidget* parent)
    : ListWindow(state, language, std::string(kPlaceFile), QSize(800, 570),
                 Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, parent) {
  setWindowTitle(text(kHistoryTitle));
  model_ = new RecordTableModel(uicore::historyColumns(), language, letter(), this);
  view_ = new RecordTableView(this);
  view_->setRecordModel(model_);
  view_->setGeometry(7, 7, 780, 390 - 7);
  // The row background comes from the history tone of the record.
  model_->setRowColours([](const Record& r) { return toneColours(uicore::historyTone(r)); });

  frame(this, text(kDetailsTitle), QRect(10, 395, 325, 165));
  // Nine detail lines, 17 px apart, filled by showDetails.
  for (int i = 0; i < 9; ++i) {
    details_[static_cast<std::size_t>(i)] = new QLabel(this);
    details_[static_cast<std::size_t>(i)]->setGeometry(15, 411 + 17 * i, 315, 16);
  }
  frame(this, text(kHistoryFilterTitle), QRect(350, 395, 280, 165));
  for (int i = 0; i < 7; ++i) {
    // Box 0 is "all" (text 177); boxes 1 to 6 take texts 184 to 189. Only "all" starts checked, so
    // every event is shown at first.
    auto* box = new QCheckBox(text(i == 0 ? kAllText : kFirstEventText + i - 1), this);
    box->setGeometry(355, 411 + 17 * i, 267, 18);
    box->setChecked(i == 0);
    connect(box, &QCheckBox::toggled, this, &HistoryWindow::applyFilter);
    filter_[static_cast<std::size_t>(i)] = box;
  }
  periods_ = new QComboBox(this);
  periods_->setGeometry(355, 533, 270, 22);
  // activated fires only for the user's choice; it passes the index into periodNumbers_.
  connect(periods_, &QComboBox::activated, this, &HistoryWindow::loadPeriod);

  senders_ = makeSenderButtons();
  senders_.addBlack->setGeometry(637, 400, 150, 22);
  senders_.addWhite->setGeometry(637, 465, 150, 22);
  senders_.remove->setGeometry(637, 535, 150, 22);
  // showDetails rereads the known senders, so the buttons show the address's new state.
  connect(senders_.addBlack, &QPushButton::clicked, this, [this] {
    addSender(selectedAddress(), list_colour::kBlack);
    showDetails();
  });
  connect(senders_.addWhite, &QPushButton::clicked, this, [this] {
    addSender(selectedAddress(), list_colour::kWhite);
    showDetails();
  });
  connect(senders_.remove, &QPushButton::clicked, this, [this] {
    removeSender(selectedAddress());
    showDetails();
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &HistoryWindow::showDetails);
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] {
    // The history keeps no file of its message: nothing to show.
  });
  // Sets the first filter and clears the details before the window is placed.
  applyFilter();
  place();
}

void HistoryWindow::open() {
  // The period list is reread on every open, so periods written since the last open appear; index
  // 0 is the newest.
  periodNumbers_ = listPeriods(kHistoryLog, paths_.programDir, letter(), periods_);
  loadPeriod(0);
  show();
  raise();
  activateWindow();
}

void HistoryWindow::loadPeriod(int index) {
  showPeriod(kHistoryLog, paths_.programDir, periodNumbers_, index, periods_, model_, view_);
  showDetails();
}

void HistoryWindow::applyFilter() {
  uicore::EventFilter filter;
  filter.all = filter_[0]->isChecked();
  for (std::size_t i = 1; i < filter_.size(); ++i) {
    filter_[i]->setEnabled(!filter.all);
    filter.types[i] = filter_[i]->isChecked();
  }
  // The predicate takes a copy of the filter, so later changes to the boxes act only through
  // another applyFilter call.
  model_->setFilter([filter](const Record& r) { return uicore::historyShown(filter, r); });
  showDetails();
}

const Record* HistoryWindow::selected() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? model_->recordAt(current.row()) : nullptr;
}

std::string HistoryWindow::selectedAddress() const {
  const Record* record = selected();
  // The sender address sits at offset 149, up to 75 bytes; with no row it is empty, and
  // updateSenderButtons then tries no read.
  return record ? textField(*record, 149, 75) : std::string();
}

void HistoryWindow::showDetails() {
  const Record* record = selected();
  std::array<std::string, 9> lines{};
  if (record) {
    // The details depend on today's day number, which is taken at each refresh.
    lines = uicore::historyDetails(*record, language_, letter(), DateRecord::now().dayNumber);
  }
  for (std::size_t i = 0; i < lines.size(); ++i) details_[i]->setText(fromWindows1251(lines[i]));
  updateSenderButtons(senders_, selectedAddress(), record != nullptr);
}

ProtocolWindow::ProtocolWindow(EngineState& state, const LanguageTable& language, QWidget* parent)
    : ListWindow(state, language, std::string(kPlaceFile), QSize(800, 560),
                 Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, parent) {
  setWindowTitle(text(kProtocolTitle));
  model_ = new RecordTableModel(uicore::protocolColumns(language), language, letter(), this);
  view_ = new RecordTableView(this);
  view_->setRecordModel(model_);
  view_->setGeometry(7, 7, 523, 546);
  model_->setRowColours(
      [](const Record& r) { return toneColours(uicore::protocolTone(r.size() > 8 ? r[8] : 0)); });

  frame(this, text(kProtocolFilterTitle), QRect(538, 7, 245, 395));
  // kProtocolTypes + 1 boxes: box 0 is "all", and box i is for type i - 1.
  for (std::size_t i = 0; i <= uicore::kProtocolTypes; ++i) {
    const QString label =
        i == 0
            ? text(kAllText)
            : fromWindows1251(uicore::protocolTypeName(language, static_cast<std::uint8_t>(i - 1)));
    auto* box = new QCheckBox(label, this);
    box->setGeometry(543, 25 + 17 * static_cast<int>(i), 237, 18);
    box->setChecked(i == 0);
    connect(box, &QCheckBox::toggled, this, &ProtocolWindow::applyFilter);
    filter_.push_back(box);
  }
  periods_ = new QComboBox(this);
  periods_->setGeometry(543, 405, 238, 22);
  connect(periods_, &QComboBox::activated, this, &ProtocolWindow::loadPeriod);

  senders_ = makeSenderButtons();
  senders_.addBlack->setGeometry(537, 436, 246, 22);
  senders_.addWhite->setGeometry(537, 466, 246, 22);
  senders_.remove->setGeometry(537, 496, 246, 22);
  connect(senders_.addBlack, &QPushButton::clicked, this, [this] {
    addSender(selectedSender(), list_colour::kBlack);
    selectionChanged();
  });
  connect(senders_.addWhite, &QPushButton::clicked, this, [this] {
    addSender(selectedSender(), list_colour::kWhite);
    selectionChanged();
  });
  connect(senders_.remove, &QPushButton::clicked, this, [this] {
    removeSender(selectedSender());
    selectionChanged();
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &ProtocolWindow::selectionChanged);
  applyFilter();
  place();
}

void ProtocolWindow::open() {
  periodNumbers_ = listPeriods(kProtocolLog, paths_.programDir, letter(), periods_);
  loadPeriod(0);
  show();
  raise();
  activateWindow();
}

void ProtocolWindow::loadPeriod(int index) {
  showPeriod(kProtocolLog, paths_.programDir, periodNumbers_, index, periods_, model_, view_);
  selectionChanged();
}

void ProtocolWindow::applyFilter() {
  const bool all = filter_[0]->isChecked();
  std::vector<bool> types;
  for (std::size_t i = 1; i < filter_.size(); ++i) {
    filter_[i]->setEnabled(!all);
    types.push_back(filter_[i]->isChecked());
  }
  model_->setFilter([all, types](const Record& r) {
    const std::uint8_t type = r.size() > 8 ? r[8] : 0;
    // Type t is shown when box t + 1 is checked; a type outside the vector is shown only under
    // "all". Example: type 2 needs box 3.
    return all || (type < types.size() && types[type]);
  });
  selectionChanged();
}

const Record* ProtocolWindow::selected() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? model_->recordAt(current.row()) : nullptr;
}

std::string ProtocolWindow::selectedSender() const {
  const Record* record = selected();
  // Only protocol types that carry a sender give an address; the others give an empty one.
  if (!record || !uicore::protocolHasSender((*record)[8])) return {};
  // The first text holds the From value; the known senders keep the address.
  const std::string from = textField(*record, 9, 75);
  // "Name <a@b>" gives "a@b"; without both a '<' and a later '>', the whole From text is used.
  const std::size_t open = from.find('<');
  const std::size_t close = from.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) {
    return from.substr(open + 1, close - open - 1);
  }
  return from;
}

void ProtocolWindow::selectionChanged() {
  const Record* record = selected();
  // The buttons apply only to a selected row whose type carries a sender.
  updateSenderButtons(senders_, selectedSender(),
                      record != nullptr && uicore::protocolHasSender((*record)[8]));
}

}  // namespace qg::ui
