// The windows where the user decides about mail: the message list (every
// staged and stored message of the boxes, with hold again, release and
// withhold), the new-mail notice (newly classified mail from "wizi.inf", one
// page per class) and the quarantine (the messages the analysis quarantined,
// from "zap.inf", with the verdict the user picks). The notice and quarantine
// windows read their files on their own timers while the engine runs, show
// themselves when something came, and never take the keyboard focus then.
// Every access to "wizi.inf" and "zap.inf" is one non-blocking try per tick.
// GUI thread only.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <array>
#include <vector>

#include "engine/message_list.h"
#include "engine/notice_list.h"
#include "ui/lists/list_window.h"
#include "ui/toolkit/record_table_view.h"
#include "uicore/list_rows.h"
#include "uicore/tray_menu.h"

namespace qg::ui {

class MessageListWindow : public ListWindow {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlaceFile = "vdl.set";
  // Asks before an IN or OUT message is deleted; replaced in tests.
  using Confirm = std::function<bool(QWidget* parent, const QString& question)>;

  MessageListWindow(EngineState& state, const LanguageTable& language, QWidget* parent = nullptr);

  // Lists every message of boxes and shows the window; the details are read
  // a few rows per timer tick.
  void open(const std::vector<uicore::TrayBox>& boxes);
  // Fills up to kRowsPerTick rows, as the timer does; false when none is left.
  bool fillSome();
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
  RecordTableView* table() const { return view_; }
  QPushButton* holdButton() const { return hold_; }
  QPushButton* releaseButton() const { return release_; }
  QPushButton* withholdButton() const { return withhold_; }
  void runAction(MessageAction action);

  static constexpr int kRowsPerTick = 24;

 private:
  void applyFilter();
  void selectionChanged();
  std::optional<MessageRow> selected() const;

  RecordTableModel* model_;
  RecordTableView* view_;
  QComboBox* boxes_;
  std::vector<int> boxNumbers_;
  QButtonGroup* categories_;
  std::vector<MessageRow> pending_;  // rows whose details are still to be read
  QTimer fillTimer_;
  QLabel* dateLabel_;
  QLabel* keptLabel_;
  QLabel* sizeLabel_;
  QPushButton* hold_;
  QPushButton* release_;
  QPushButton* withhold_;
  SenderButtonSet senders_;
  Confirm confirm_;
};

class NoticeWindow : public ListWindow {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlaceFile = "wizi.set";
  static constexpr int kPollMs = 1000;

  NoticeWindow(EngineState& state, const LanguageTable& language, QWidget* parent = nullptr);

  // One reading of "wizi.inf" (and the removals waiting), as the timer does.
  void poll();
  const uicore::NoticePages& pages() const { return pages_; }
  QTabWidget* tabs() const { return tabs_; }
  void step(NoticeCategory category, int by);
  void removeShown(NoticeCategory category);

 private:
  struct Page {
    QLabel* number = nullptr;
    QLabel* time = nullptr;
    QLabel* size = nullptr;
    QLabel* from = nullptr;
    QLabel* to = nullptr;
    QLabel* subject = nullptr;
  };
  void showPage(NoticeCategory category);

  uicore::NoticePages pages_;
  std::vector<NoticeEntry> removals_;  // removed here, not yet from the file
  bool firstReading_ = true;
  QTabWidget* tabs_;
  std::array<Page, 3> page_{};
  QTimer timer_;
};

class QuarantineWindow : public ListWindow {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlaceFile = "zap.set";
  static constexpr int kPollMs = 1500;

  QuarantineWindow(EngineState& state, const LanguageTable& language, QWidget* parent = nullptr);

  // One reading of "zap.inf" (and the decisions waiting), as the timer does.
  void poll();
  // Applies the chosen verdict to the selected row.
  void applyVerdict();
  RecordTableView* table() const { return view_; }
  QRadioButton* verdictButton(int index) const {
    return verdicts_[static_cast<std::size_t>(index)];
  }

 private:
  void selectionChanged();
  const Record* selected() const;
  std::string selectedFrom() const;

  struct Decision {
    std::uint32_t key;
    std::uint32_t verdict;
  };
  std::vector<Decision> decisions_;  // applied here, not yet in the file
  bool firstReading_ = true;
  RecordTableModel* model_;
  RecordTableView* view_;
  QLabel* receivedLabel_;
  QLabel* sentLabel_;
  QLabel* sizeLabel_;
  std::array<QRadioButton*, 3> verdicts_{};
  std::array<QCheckBox*, 3> options_{};
  QPushButton* apply_;
  SenderButtonSet senders_;
  QTimer timer_;
};

}  // namespace qg::ui
