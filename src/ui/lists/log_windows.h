// The history window (the per-message history, period by period: events,
// details, filter by event type, known-senders buttons) and the protocol
// window (program events by period, filtered by type, known-senders buttons
// on rows that name a sender). Both load one period file into a record
// table when opened or when another period is chosen. GUI thread only.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <array>
#include <vector>

#include "ui/lists/list_window.h"
#include "ui/toolkit/record_table_view.h"

namespace qg::ui {

class HistoryWindow : public ListWindow {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlaceFile = "Hst.set";
  HistoryWindow(EngineState& state, const LanguageTable& language, QWidget* parent = nullptr);

  // Lists the periods, loads the newest and shows the window.
  void open();
  RecordTableView* table() const { return view_; }
  QComboBox* periods() const { return periods_; }
  const std::array<QLabel*, 9>& detailLines() const { return details_; }

 private:
  void loadPeriod(int index);
  void applyFilter();
  void showDetails();
  const Record* selected() const;
  std::string selectedAddress() const;

  RecordTableModel* model_;
  RecordTableView* view_;
  QComboBox* periods_;
  std::vector<std::uint32_t> periodNumbers_;
  std::array<QLabel*, 9> details_{};
  std::array<QCheckBox*, 7> filter_{};
  SenderButtonSet senders_;
};

class ProtocolWindow : public ListWindow {
  Q_OBJECT
 public:
  static constexpr std::string_view kPlaceFile = "prt.set";
  ProtocolWindow(EngineState& state, const LanguageTable& language, QWidget* parent = nullptr);

  void open();
  RecordTableView* table() const { return view_; }

 private:
  void loadPeriod(int index);
  void applyFilter();
  void selectionChanged();
  const Record* selected() const;
  std::string selectedSender() const;

  RecordTableModel* model_;
  RecordTableView* view_;
  QComboBox* periods_;
  std::vector<std::uint32_t> periodNumbers_;
  std::vector<QCheckBox*> filter_;  // all, then one per type
  SenderButtonSet senders_;
};

// The period selector's entries: "start -:- end", newest first; the end of
// a period is the start of the next newer one, or now.
QStringList periodTitles(const std::vector<std::uint32_t>& periods, char letter);

}  // namespace qg::ui
