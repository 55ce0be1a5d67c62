// One list page of the setup window: the address, expression, country-zone or
// domain list, edited in place, with the white/black filter, save and cancel,
// entry add and remove, and (addresses) the import from a text file. The
// records keep every byte the page does not show exactly as read
// (engine/list_edit); new texts are stored as Windows-1251. GUI thread.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/filter_lists.h"
#include "engine/language_table.h"
#include "ui/setup/setup_dialogs.h"
#include "uicore/setup_state.h"

namespace qg::ui {

enum class ListKind { Addresses, Expressions, Zones, Domains };

class ListPage : public QWidget {
  Q_OBJECT
 public:
  ListPage(ListKind kind, const PathBlock& paths, const LanguageTable& language,
           const SetupDialogs& dialogs, QWidget* parent = nullptr);

  // Reads the list file again (the changes go).
  void reload();
  bool hasChanges() const { return changed_; }
  bool save();
  void cancel() { reload(); }
  // Asks with the page's question when there are changes: Yes saves, No
  // discards. False when a save failed.
  bool offerSave();
  // Adds an empty entry (white) and selects it; removes the selected entry
  // after the page's deletion question.
  void addEntry();
  void removeSelected();
  // Imports the addresses of a text file (address page only). Returns the
  // number added; stoppedAt gets the line a control character stopped at.
  int importFile(const QString& path);
  uicore::ListPageState state() const;
  void setState(const uicore::ListPageState& state);

  QTableWidget* table() const { return table_; }
  QButtonGroup* showChoice() const { return show_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* importButton() const { return import_; }

 private:
  // A row: the record as read (empty for a new entry) and the entry now.
  struct Row {
    std::vector<std::uint8_t> stored;
    AddressEntry address;
    ExpressionEntry expression;
    ZoneEntry zone;
    DomainEntry domain;
  };

  QString text(std::uint32_t number) const;
  void build();
  void fillTable();
  void fillRow(int row);
  void cellEdited(int row, int column);
  void setColour(int row, std::uint8_t colour);
  std::uint8_t colourOf(const Row& row) const;
  void applyFilter();
  void setChanged(bool changed);
  std::size_t recordBytes() const;
  std::vector<std::uint8_t> payload() const;
  void chooseImport();

  ListKind kind_;
  const PathBlock& paths_;
  const LanguageTable& language_;
  const SetupDialogs& dialogs_;
  std::string fileName_;
  std::vector<Row> rows_;
  bool changed_ = false;
  bool filling_ = false;
  bool damaged_ = false;

  QTableWidget* table_ = nullptr;
  QButtonGroup* show_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* import_ = nullptr;
  QLabel* note_ = nullptr;
};

}  // namespace qg::ui
