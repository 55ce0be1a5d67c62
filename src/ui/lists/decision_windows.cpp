/*
 * Qt windows for deciding on mail: a message list covering all boxes, a notice popup with one tab
 * per notice category, and a quarantine list where the user gives verdicts. Each window builds its
 * widgets in its constructor on a ListWindow base and keeps its rows (a RecordTableModel, or
 * notice pages) in step with the engine's files. File work is attempted with Try access. When a
 * file is busy, the work is kept in a member queue (pending_, removals_, decisions_) and tried
 * again on a later timer tick. After every change of rows or selection, selectionChanged decides
 * which buttons are enabled and what the detail labels show.
 */
#include "ui/lists/decision_windows.h"

#include <QMessageBox>
#include <QPushButton>
#include <iterator>

#include "classify/quarantine_list.h"
#include "classify/sender_split.h"
#include "classify/verdict.h"
#include "engine/file_primitives.h"
#include "text/date_record.h"
#include "text/display_time.h"
#include "ui/toolkit/popup_panel.h"
#include "ui/toolkit/ui_text.h"

namespace qg::ui {

namespace {

// Ids of texts looked up through text(); each window passes them to text() for its titles and
// labels.
constexpr std::uint32_t kMessageListTitle = 154;
constexpr std::uint32_t kAllBoxes = 176;
constexpr std::uint32_t kAllText = 177;
constexpr std::uint32_t kOutgoingText = 151;
constexpr std::uint32_t kWaitingText = 149;
constexpr std::uint32_t kHeldText = 150;
constexpr std::uint32_t kFinishedText = 155;
constexpr std::uint32_t kDateText = 163;
constexpr std::uint32_t kKeptText = 180;
constexpr std::uint32_t kSizeText = 161;
constexpr std::uint32_t kSentText = 162;
constexpr std::uint32_t kHoldText = 172;
constexpr std::uint32_t kReleaseText = 170;
constexpr std::uint32_t kWithholdText = 171;
constexpr std::uint32_t kNotSpamText = 75;
constexpr std::uint32_t kUndeterminedText = 76;
constexpr std::uint32_t kSpamText = 77;
constexpr std::uint32_t kRequestText = 81;
constexpr std::uint32_t kMarkText = 82;
constexpr std::uint32_t kHeaderText = 83;
constexpr std::uint32_t kApplyText = 160;
constexpr std::uint32_t kFromText = 157;
constexpr std::uint32_t kToText = 158;
constexpr std::uint32_t kSubjectText = 159;

// The category radio buttons: their ids are the category + 1, 0 for all.
constexpr int kAllCategories = 0;

// Formats a stamp for a detail label. A zero stamp means no time and gives an empty string, so the
// label is cleared.
QString shortTime(std::int64_t stamp, char letter) {
  if (stamp == 0) return {};
  return fromWindows1251(displayTime(DateRecord::fromStamp(stamp), letter, kDisplayOmitToday));
}

// The address part of a From value as splitSender splits it; the sender list buttons work on this,
// not on the whole value.
std::string addressOf(const std::string& from) {
  return splitSender(from).address;
}

// Makes a label at a fixed place. The parent widget owns it, so callers keep the pointer only when
// they must change its text later.
QLabel* label(QWidget* parent, const QString& text, QRect where) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(where);
  return l;
}

}  // namespace

// confirm_ asks a yes/no question in a message box and is true only for Yes; runAction calls it
// before a deletion.
MessageListWindow::MessageListWindow(EngineState& state, const LanguageTable& language,
                                     QWidget* parent)
    : ListWindow(state, language, std::string(kPlaceFile), QSize(800, 570),
                 Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint, parent),
      confirm_([](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, QStringLiteral("Quillgate"), question) ==
               QMessageBox::Yes;
      }) {
  setWindowTitle(text(kMessageListTitle));
  model_ = new RecordTableModel(uicore::messageColumns(), language, letter(), this);
  view_ = new RecordTableView(this);
  view_->setRecordModel(model_);
  view_->setGeometry(7, 7, 786, 400);
  // A row's colour follows its message category, read from byte 12 of the encoded record.
  model_->setRowColours([](const Record& r) {
    return toneColours(uicore::messageTone(static_cast<MessageCategory>(r[12])));
  });

  boxes_ = new QComboBox(this);
  boxes_->setGeometry(10, 415, 230, 22);
  connect(boxes_, &QComboBox::activated, this, &MessageListWindow::applyFilter);
  categories_ = new QButtonGroup(this);
  // Each button's id is the category + 1, which leaves 0 for all; applyFilter compares the checked
  // id the same way. The first button, all, starts checked.
  const std::array<std::pair<std::uint32_t, int>, 5> kinds{{
      {kAllText, kAllCategories},
      {kOutgoingText, static_cast<int>(MessageCategory::Outgoing) + 1},
      {kWaitingText, static_cast<int>(MessageCategory::Waiting) + 1},
      {kHeldText, static_cast<int>(MessageCategory::Held) + 1},
      {kFinishedText, static_cast<int>(MessageCategory::Finished) + 1},
  }};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    auto* button = new QRadioButton(text(kinds[i].first), this);
    button->setGeometry(250, 415 + 24 * static_cast<int>(i), 200, 22);
    categories_->addButton(button, kinds[i].second);
    if (i == 0) button->setChecked(true);
  }
  connect(categories_, &QButtonGroup::idClicked, this, &MessageListWindow::applyFilter);

  label(this, text(kDateText), QRect(10, 450, 90, 20));
  dateLabel_ = label(this, {}, QRect(100, 450, 145, 20));
  label(this, text(kKeptText), QRect(10, 474, 90, 20));
  keptLabel_ = label(this, {}, QRect(100, 474, 145, 20));
  label(this, text(kSizeText), QRect(10, 498, 90, 20));
  sizeLabel_ = label(this, {}, QRect(100, 498, 145, 20));

  hold_ = new QPushButton(text(kHoldText), this);
  release_ = new QPushButton(text(kReleaseText), this);
  withhold_ = new QPushButton(text(kWithholdText), this);
  hold_->setGeometry(467, 415, 150, 22);
  release_->setGeometry(467, 465, 150, 22);
  withhold_->setGeometry(467, 535, 150, 22);
  setButtonColour(hold_, QColor(255, 255, 119));
  setButtonColour(release_, QColor(119, 255, 119));
  setButtonColour(withhold_, QColor(255, 119, 119));
  connect(hold_, &QPushButton::clicked, this, [this] { runAction(MessageAction::HoldAgain); });
  connect(release_, &QPushButton::clicked, this, [this] { runAction(MessageAction::Release); });
  connect(withhold_, &QPushButton::clicked, this, [this] { runAction(MessageAction::Withhold); });

  senders_ = makeSenderButtons();
  senders_.addBlack->setGeometry(637, 415, 150, 22);
  senders_.addWhite->setGeometry(637, 465, 150, 22);
  senders_.remove->setGeometry(637, 535, 150, 22);
  // The address of the selected row's sender, or an empty string with no selection. The buttons
  // call it at click time, so it sees the selection as it is then.
  const auto from = [this] {
    const std::optional<MessageRow> row = selected();
    return row ? addressOf(row->from) : std::string();
  };
  // After a sender list changes, selectionChanged refreshes the sender buttons for the same
  // address.
  connect(senders_.addBlack, &QPushButton::clicked, this, [this, from] {
    addSender(from(), list_colour::kBlack);
    selectionChanged();
  });
  connect(senders_.addWhite, &QPushButton::clicked, this, [this, from] {
    addSender(from(), list_colour::kWhite);
    selectionChanged();
  });
  connect(senders_.remove, &QPushButton::clicked, this, [this, from] {
    removeSender(from());
    selectionChanged();
  });

  // Moving the current row refreshes the details and passes the message with selectionToViewer; a
  // double click uses sendToViewer instead.
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    selectionChanged();
    if (const std::optional<MessageRow> row = selected()) selectionToViewer(row->path);
  });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] {
    if (const std::optional<MessageRow> row = selected()) sendToViewer(row->path);
  });
  // A 1 ms timer drives fillSome, which fills at most kRowsPerTick rows per tick, so the event
  // loop runs between chunks; the timer stops once fillSome reports that nothing is left.
  fillTimer_.setInterval(1);
  connect(&fillTimer_, &QTimer::timeout, this, [this] {
    if (!fillSome()) fillTimer_.stop();
  });
  selectionChanged();
  place();
}

// Rebuilds the box choice and the row queue. Combo entry 0 is all boxes, with number 0 in
// boxNumbers_, and entry i + 1 holds the number of boxes[i], so the two stay index for index.
// Every box's rows are listed into pending_, the table is emptied, and the fill timer loads the
// rows.
void MessageListWindow::open(const std::vector<uicore::TrayBox>& boxes) {
  boxes_->clear();
  boxes_->addItem(text(kAllBoxes));
  boxNumbers_.assign(1, 0);
  pending_.clear();
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    boxes_->addItem(fromWindows1251(boxes[i].name));
    boxNumbers_.push_back(boxes[i].number);
    listBoxMessages(paths_.storeDir, boxes[i].number, static_cast<int>(i), pending_);
  }
  model_->setRecords({});
  fillTimer_.start();
  show();
  raise();
  activateWindow();
}

// Takes up to kRowsPerTick rows from the front of pending_. Filled rows join the table, busy rows
// go to the back of pending_ for a later tick, and dropped rows are lost. For a tick size of 10
// with 25 pending and 2 busy, 10 leave the front and 2 come back, leaving 17. Returns whether rows
// remain.
bool MessageListWindow::fillSome() {
  if (pending_.empty()) return false;
  const std::int64_t now = DateRecord::now().stamp;
  std::vector<Record> records = model_->records();
  const std::size_t count = std::min<std::size_t>(kRowsPerTick, pending_.size());
  std::vector<MessageRow> busy;  // held by a worker now: tried again at a later tick
  for (std::size_t i = 0; i < count; ++i) {
    switch (tryFillMessageRow(pending_[i], now)) {
      case RowFill::Filled:
        records.push_back(uicore::encodeMessageRow(pending_[i]));
        break;
      case RowFill::Busy:
        busy.push_back(std::move(pending_[i]));
        break;
      case RowFill::Dropped:
        break;
    }
  }
  // The first count entries are erased only after the loop, because the busy ones were moved out
  // of them; those are then appended.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  std::move(busy.begin(), busy.end(), std::back_inserter(pending_));
  // The current row is remembered as a record index. The index survives setRecords because new
  // records are only appended. After the descending sort on column 6, rowOf finds the record's new
  // row; with no current row, row 0 is chosen.
  const QModelIndex current = view_->currentIndex();
  const int index = current.isValid() ? model_->recordIndex(current.row()) : -1;
  model_->setRecords(std::move(records));
  model_->sort(6, Qt::DescendingOrder);
  const int row = index >= 0 ? model_->rowOf(index) : 0;
  // When rowOf gives a negative row, or the table is empty, no row is made current.
  if (row >= 0 && model_->rowCount() > 0) view_->setCurrentIndex(model_->index(row, 6));
  return !pending_.empty();
}

// Keeps rows whose category matches the checked button id (0 for all) and whose box number matches
// the chosen combo entry. Entry 0 gives box 0, which passes every row; entry 2 compares with
// boxNumbers_[2], the number of the second listed box.
void MessageListWindow::applyFilter() {
  const int category = categories_->checkedId();
  const int box = boxes_->currentIndex() > 0
                      ? boxNumbers_[static_cast<std::size_t>(boxes_->currentIndex())]
                      : 0;
  model_->setFilter([category, box](const Record& r) {
    const MessageRow row = uicore::decodeMessageRow(r);
    return (category == kAllCategories || static_cast<int>(row.category) + 1 == category) &&
           (box == 0 || row.box == box);
  });
  selectionChanged();
}

// Decodes the record under the current row; nullopt when no row is current or the model has no
// record there.
std::optional<MessageRow> MessageListWindow::selected() const {
  const QModelIndex current = view_->currentIndex();
  const Record* record = current.isValid() ? model_->recordAt(current.row()) : nullptr;
  if (!record) return std::nullopt;
  return uicore::decodeMessageRow(*record);
}

// An action button needs a selected row whose file still exists and an action that actionAllowed
// permits for its category. The kept time shows only for finished messages. The size is printed
// with %02u and a 'b', so 5 bytes show as 05b.
void MessageListWindow::selectionChanged() {
  const std::optional<MessageRow> row = selected();
  const bool exists = row && fileExists(row->path);
  hold_->setEnabled(exists && actionAllowed(row->category, MessageAction::HoldAgain));
  release_->setEnabled(exists && actionAllowed(row->category, MessageAction::Release));
  withhold_->setEnabled(exists && actionAllowed(row->category, MessageAction::Withhold));
  dateLabel_->setText(row ? shortTime(row->date, letter()) : QString());
  keptLabel_->setText(row && row->category == MessageCategory::Finished
                          ? shortTime(row->stamp, letter())
                          : QString());
  sizeLabel_->setText(row ? QString::asprintf("%02ub", row->size) : QString());
  updateSenderButtons(senders_, row ? addressOf(row->from) : std::string(), row.has_value());
}

// Applies an action to the selected message and updates the table without reloading it. A Withhold
// of a waiting or outgoing message asks for confirmation first.
void MessageListWindow::runAction(MessageAction action) {
  const std::optional<MessageRow> row = selected();
  if (!row) return;
  const bool deletes =
      action == MessageAction::Withhold &&
      (row->category == MessageCategory::Waiting || row->category == MessageCategory::Outgoing);
  // Deleting a delivered or outgoing message cannot be undone: it is never
  // fetched again.
  if (deletes && !confirm_(this, text(kWithholdText) + QStringLiteral(": ") +
                                     fromWindows1251(row->subject) + QStringLiteral("?"))) {
    return;
  }
  const ActionResult result = applyMessageAction(*row, action, DateRecord::now().stamp);
  // A failed action warns and leaves the table as it was. Any other result either rewrites the row
  // (a HoldAgain that is Done) or removes it.
  if (result == ActionResult::Failed) {
    QMessageBox::warning(this, QStringLiteral("Quillgate"),
                         QString::fromStdString(row->path) + QStringLiteral(": cannot be changed"));
    return;
  }
  // Records are addressed by record index, not by view row, because the view is sorted and
  // filtered.
  const int index = model_->recordIndex(view_->currentIndex().row());
  std::vector<Record> records = model_->records();
  if (result == ActionResult::Done && action == MessageAction::HoldAgain) {
    // The held row keeps all fields but category and stamp. Its path's last byte is replaced by
    // 't' whenever the path contains a '.'; the value named slash holds the position of that '.'.
    MessageRow held = *row;
    held.category = MessageCategory::Held;
    held.stamp = DateRecord::now().stamp;
    const std::size_t slash = held.path.rfind('.');
    if (slash != std::string::npos) held.path.back() = 't';
    records[static_cast<std::size_t>(index)] = uicore::encodeMessageRow(held);
  } else if (index >= 0) {
    records.erase(records.begin() + index);
  }
  model_->setRecords(std::move(records));
  selectionChanged();
}

// A frameless popup that stays on top. Its close button only hides it, and it has one tab per
// notice category.
NoticeWindow::NoticeWindow(EngineState& state, const LanguageTable& language, QWidget* parent)
    : ListWindow(state, language, std::string(kPlaceFile), QSize(324, 421),
                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint, parent) {
  // Opening by itself must never take the keyboard from the user.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Quillgate"));
  setStyleSheet(QStringLiteral("NoticeWindow { border: 1px solid gray; }"));
  auto* close = new QPushButton(QStringLiteral("x"), this);
  close->setGeometry(300, 4, 20, 20);
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  tabs_ = new QTabWidget(this);
  tabs_->setGeometry(4, 26, 316, 390);
  // Tab c shows NoticeCategory c, with titles in the order spam, undetermined, not spam.
  const std::array<std::uint32_t, 3> titles{kSpamText, kUndeterminedText, kNotSpamText};
  for (std::size_t c = 0; c < 3; ++c) {
    const auto category = static_cast<NoticeCategory>(c);
    auto* page = new QWidget;
    Page& labels = page_[c];
    const std::array<std::pair<QString, QString>, 4> buttons{{{QStringLiteral("<"), {}},
                                                              {QStringLiteral(">"), {}},
                                                              {QStringLiteral("V"), {}},
                                                              {QStringLiteral("X"), {}}}};
    for (std::size_t b = 0; b < buttons.size(); ++b) {
      auto* button = new QPushButton(buttons[b].first, page);
      button->setGeometry(8 + 24 * static_cast<int>(b), 8, 20, 20);
      // '<' and '>' step through the category's notices, 'V' sends the shown one to the viewer,
      // and 'X' removes it; the lambda tells the buttons apart by b.
      connect(button, &QPushButton::clicked, this, [this, category, b] {
        if (b == 0) step(category, -1);
        if (b == 1) step(category, 1);
        if (b == 2) {
          if (const NoticeEntry* entry = pages_.shown(category)) {
            sendToViewer(noticeMessagePath(paths_.storeDir, *entry));
          }
        }
        if (b == 3) removeShown(category);
      });
    }
    labels.number = label(page, {}, QRect(112, 8, 190, 20));
    labels.time = label(page, {}, QRect(8, 40, 140, 20));
    labels.size = label(page, {}, QRect(150, 40, 150, 20));
    label(page, text(kFromText), QRect(8, 70, 290, 18));
    labels.from = label(page, {}, QRect(8, 88, 290, 20));
    label(page, text(kToText), QRect(8, 116, 290, 18));
    labels.to = label(page, {}, QRect(8, 134, 290, 20));
    label(page, QStringLiteral("Subject:"), QRect(8, 162, 290, 18));
    labels.subject = label(page, {}, QRect(8, 180, 290, 150));
    labels.subject->setWordWrap(true);
    labels.subject->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    tabs_->addTab(page, text(titles[c]));
  }
  // poll runs every kPollMs; it brings in new notices and retries queued removals.
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &NoticeWindow::poll);
  timer_.start();
  place();
}

// Hides the popup while the engine has it disabled. Removals that met a busy file are tried first
// and cleared only when removeNotices succeeds. firstReading_ stays true until one reading
// succeeds. New notices go onto the pages, all three pages are redrawn, and the tab of the last
// new notice's category comes forward. A hidden popup then shows without taking focus.
void NoticeWindow::poll() {
  if (!enabledByEngine()) {
    hide();
    return;
  }
  if (!removals_.empty() &&
      removeNotices(paths_.programDir, removals_, WorkFileAccess::Try).has_value()) {
    removals_.clear();
  }
  std::optional<std::vector<NoticeEntry>> taken =
      takeNewNotices(paths_.programDir, firstReading_, WorkFileAccess::Try);
  if (!taken) return;  // busy: the next tick tries again
  firstReading_ = false;
  if (taken->empty()) return;
  const NoticeCategory last = noticeCategory(taken->back().verdict);
  pages_.add(std::move(*taken));
  for (std::size_t c = 0; c < 3; ++c) showPage(static_cast<NoticeCategory>(c));
  tabs_->setCurrentIndex(static_cast<int>(last));
  if (!isVisible()) show();
}

// Does nothing when the move is refused. After a move the page is redrawn. The new notice goes to
// the viewer only while the viewer's command word is kViewerIdle.
void NoticeWindow::step(NoticeCategory category, int by) {
  if (!pages_.move(category, by)) return;
  showPage(category);
  const NoticeEntry* entry = pages_.shown(category);
  if (entry && viewerCommandWord(paths_.viewerCommand) == kViewerIdle) {
    sendToViewer(noticeMessagePath(paths_.storeDir, *entry));
  }
}

// The shown notice leaves the pages at once and is queued in removals_; if the file is busy, poll
// retries the whole queue. The page is redrawn either way, and the popup hides once no notices
// remain.
void NoticeWindow::removeShown(NoticeCategory category) {
  if (std::optional<NoticeEntry> entry = pages_.removeShown(category)) {
    removals_.push_back(std::move(*entry));
    if (removeNotices(paths_.programDir, removals_, WorkFileAccess::Try).has_value()) {
      removals_.clear();
    }
  }
  showPage(category);
  if (pages_.empty()) hide();
}

// With no shown notice, every label of the page is cleared.
void NoticeWindow::showPage(NoticeCategory category) {
  const auto c = static_cast<std::size_t>(category);
  Page& labels = page_[c];
  const NoticeEntry* entry = pages_.shown(category);
  if (!entry) {
    for (QLabel* l :
         {labels.number, labels.time, labels.size, labels.from, labels.to, labels.subject}) {
      l->clear();
    }
    return;
  }
  // The counter is the current position clamped to the last notice, plus one: current 4 with 3
  // notices gives "3 / 3".
  labels.number->setText(QStringLiteral("%1 / %2")
                             .arg(std::min(pages_.current[c], pages_.pages[c].size() - 1) + 1)
                             .arg(pages_.pages[c].size()));
  // minutes is split into hours and minutes, so 605 shows as 10:05. From and To are cut to 29 and
  // 39 bytes before conversion.
  labels.time->setText(QString::asprintf("%02u:%02u", entry->minutes / 60, entry->minutes % 60));
  labels.size->setText(QString::asprintf("%ub", entry->size));
  labels.from->setText(fromWindows1251(entry->from.substr(0, 29)));
  labels.to->setText(fromWindows1251(entry->to.substr(0, 39)));
  labels.subject->setText(fromWindows1251(entry->subject));
}

// Stays on top and shows without activation; rows are coloured by the verdict each record holds.
QuarantineWindow::QuarantineWindow(EngineState& state, const LanguageTable& language,
                                   QWidget* parent)
    : ListWindow(
          state, language, std::string(kPlaceFile), QSize(620, 570),
          Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint,
          parent) {
  // Opening by itself must never take the keyboard from the user.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QStringLiteral("Quillgate"));
  model_ = new RecordTableModel(uicore::quarantineColumns(), language, letter(), this);
  view_ = new RecordTableView(this);
  view_->setRecordModel(model_);
  view_->setGeometry(7, 7, 606, 330);
  model_->setRowColours([](const Record& r) {
    return toneColours(uicore::quarantineTone(uicore::quarantineRowVerdict(r)));
  });

  label(this, text(kDateText), QRect(10, 345, 90, 20));
  receivedLabel_ = label(this, {}, QRect(103, 345, 110, 20));
  label(this, text(kSentText), QRect(217, 345, 90, 20));
  sentLabel_ = label(this, {}, QRect(310, 345, 110, 20));
  label(this, text(kSizeText), QRect(424, 345, 90, 20));
  sizeLabel_ = label(this, {}, QRect(517, 345, 95, 20));

  // The three verdict radio buttons are exclusive through their group, with not spam checked
  // first; the three option boxes are independent. applyVerdict reads both by index.
  auto* verdicts = new QButtonGroup(this);
  const std::array<std::uint32_t, 3> verdictTexts{kNotSpamText, kUndeterminedText, kSpamText};
  for (std::size_t i = 0; i < 3; ++i) {
    verdicts_[i] = new QRadioButton(text(verdictTexts[i]), this);
    verdicts_[i]->setGeometry(10, 375 + 26 * static_cast<int>(i), 200, 22);
    verdicts->addButton(verdicts_[i]);
  }
  verdicts_[0]->setChecked(true);
  const std::array<std::uint32_t, 3> optionTexts{kRequestText, kMarkText, kHeaderText};
  for (std::size_t i = 0; i < 3; ++i) {
    options_[i] = new QCheckBox(text(optionTexts[i]), this);
    options_[i]->setGeometry(215, 375 + 26 * static_cast<int>(i), 240, 22);
  }
  senders_ = makeSenderButtons();
  senders_.addBlack->setGeometry(460, 375, 150, 22);
  senders_.addWhite->setGeometry(460, 415, 150, 22);
  senders_.remove->setGeometry(460, 455, 150, 22);
  connect(senders_.addBlack, &QPushButton::clicked, this, [this] {
    addSender(selectedFrom(), list_colour::kBlack);
    selectionChanged();
  });
  connect(senders_.addWhite, &QPushButton::clicked, this, [this] {
    addSender(selectedFrom(), list_colour::kWhite);
    selectionChanged();
  });
  connect(senders_.remove, &QPushButton::clicked, this, [this] {
    removeSender(selectedFrom());
    selectionChanged();
  });
  apply_ = new QPushButton(text(kApplyText), this);
  apply_->setGeometry(7, 543, 606, 20);
  connect(apply_, &QPushButton::clicked, this, &QuarantineWindow::applyVerdict);
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    selectionChanged();
    if (const Record* r = selected()) selectionToViewer(uicore::quarantineRowPath(*r));
  });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] {
    if (const Record* r = selected()) sendToViewer(uicore::quarantineRowPath(*r));
  });
  // poll keeps the table in step with the quarantine files every kPollMs.
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &QuarantineWindow::poll);
  timer_.start();
  selectionChanged();
  place();
}

// Hides while the engine has the window disabled. Queued decisions are retried in order. The first
// one still busy ends the tick, keeping it and those after it, and no new records are read on that
// tick.
void QuarantineWindow::poll() {
  if (!enabledByEngine()) {
    hide();
    return;
  }
  // Decisions the file was too busy for at the time of the click.
  for (auto it = decisions_.begin(); it != decisions_.end();) {
    const QuarantineApply result =
        applyQuarantineVerdict(paths_.programDir, it->key, it->verdict, ZapAccess::Try);
    if (result == QuarantineApply::Busy) return;
    it = decisions_.erase(it);
  }
  // listed holds the staging paths of the rows kept, for takeNewQuarantineRecords. When that call
  // is busy, the rows whose files are gone stay in the model until a later tick drops them.
  std::vector<std::string> listed;
  std::vector<Record> records = model_->records();
  // A row whose staging file is gone goes.
  std::erase_if(records, [](const Record& r) { return !fileExists(uicore::quarantineRowPath(r)); });
  for (const Record& r : records) listed.push_back(uicore::quarantineRowPath(r));
  std::optional<std::vector<QuarantineEntry>> added = takeNewQuarantineRecords(
      paths_.programDir, paths_.storeDir, listed, firstReading_, ZapAccess::Try);
  if (!added) return;  // busy: the next tick tries again
  firstReading_ = false;
  // changed is true when a row was dropped or a record arrived. Only then is the model reset,
  // sorted descending on column 10, and the top row made current if none is.
  const bool changed = records.size() != model_->records().size() || !added->empty();
  for (const QuarantineEntry& entry : *added) records.push_back(uicore::encodeQuarantineRow(entry));
  if (changed) {
    model_->setRecords(std::move(records));
    model_->sort(10, Qt::DescendingOrder);
    if (model_->rowCount() > 0 && !view_->currentIndex().isValid()) {
      view_->setCurrentIndex(model_->index(0, 10));
    }
    selectionChanged();
  }
  // New records bring a hidden window up; an empty table hides it.
  if (!added->empty() && !isVisible()) show();
  if (model_->rowCount() == 0 && isVisible()) hide();
}

// The raw record under the current row, or null when no row is current.
const Record* QuarantineWindow::selected() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() ? model_->recordAt(current.row()) : nullptr;
}

// The sender is read from the raw record: from byte 719 (4 + 4 + 4 + 1 + 8 + 8 + 690) up to the
// first zero byte, at most 300 bytes, then cut to its address.
std::string QuarantineWindow::selectedFrom() const {
  const Record* r = selected();
  if (!r) return {};
  const auto first = r->begin() + static_cast<std::ptrdiff_t>(4 + 4 + 4 + 1 + 8 + 8 + 690);
  return addressOf(std::string(first, std::find(first, first + 300, 0)));
}

// The detail labels decode the record's bytes directly. The received stamp is at 13 and the sent
// stamp at 21, each an 8-byte little-endian value; the size is bytes 8 to 11, little-endian. A
// sent stamp of 0 leaves its label empty.
void QuarantineWindow::selectionChanged() {
  const Record* r = selected();
  apply_->setEnabled(r != nullptr);
  if (r) {
    // i runs from 7 down to 0, shifting in byte at + i each time, so byte at + 7 ends up most
    // significant: bytes 01 00 00 00 00 00 00 00 give 1.
    const auto stampAt = [&](std::size_t at) {
      std::uint64_t value = 0;
      for (std::size_t i = 8; i-- > 0;) value = value << 8 | (*r)[at + i];
      return static_cast<std::int64_t>(value);
    };
    receivedLabel_->setText(QString::fromStdString(uicore::quarantineTime(stampAt(13))));
    const std::int64_t sent = stampAt(21);
    sentLabel_->setText(sent != 0 ? QString::fromStdString(uicore::quarantineTime(sent))
                                  : QString());
    const std::uint32_t size =
        static_cast<std::uint32_t>((*r)[8]) | static_cast<std::uint32_t>((*r)[9]) << 8 |
        static_cast<std::uint32_t>((*r)[10]) << 16 | static_cast<std::uint32_t>((*r)[11]) << 24;
    sizeLabel_->setText(QString::asprintf("%ub", size));
  } else {
    for (QLabel* l : {receivedLabel_, sentLabel_, sizeLabel_}) l->clear();
  }
  updateSenderButtons(senders_, selectedFrom(), r != nullptr);
}

// The checked radio gives the class (kNotSpam if none is checked), and the checked boxes are OR'd
// into options. userQuarantineVerdict combines them with the record's verdict into the word
// written for the record's key. A busy file queues the decision for poll. The row leaves the table
// at once either way, and an empty table hides the window.
void QuarantineWindow::applyVerdict() {
  const Record* r = selected();
  if (!r) return;
  const std::array<std::uint32_t, 3> classes{verdict::kNotSpam, verdict::kUndetermined,
                                             verdict::kSpam};
  const std::array<std::uint32_t, 3> bits{verdict::kSendRequest, verdict::kMarkSubject,
                                          verdict::kAddHeader};
  std::uint32_t chosen = verdict::kNotSpam;
  std::uint32_t options = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (verdicts_[i]->isChecked()) chosen = classes[i];
    if (options_[i]->isChecked()) options |= bits[i];
  }
  const std::uint32_t key = uicore::quarantineRowKey(*r);
  const std::uint32_t word =
      userQuarantineVerdict(uicore::quarantineRowVerdict(*r), chosen, options);
  if (applyQuarantineVerdict(paths_.programDir, key, word, ZapAccess::Try) ==
      QuarantineApply::Busy) {
    decisions_.push_back({key, word});
  }
  model_->removeRow(view_->currentIndex().row());
  selectionChanged();
  if (model_->rowCount() == 0) hide();
}

}  // namespace qg::ui
