// A table of fixed-size records (the history, protocol and list files, as the
// engine's codecs decode them) shown through the column descriptions of
// uicore/table_column. The model keeps the records in file order; sorting and
// the filter change only the order and the set of rows shown. Every cell has
// an explicit text and background colour, so dark themes stay readable.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/language_table.h"
#include "uicore/table_column.h"

namespace qg::ui {

using Record = std::vector<std::uint8_t>;

struct RowColours {
  QColor text = Qt::black;
  QColor background = Qt::white;
};

class RecordTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Whether the owner shows a record; its colours.
  using Filter = std::function<bool(const Record&)>;
  using Colours = std::function<RowColours(const Record&)>;

  // columns must stay valid (validColumns) for the model's life; titles come
  // from language by number; dates use letter.
  RecordTableModel(std::vector<uicore::TableColumn> columns, const LanguageTable& language,
                   char letter, QObject* parent = nullptr);

  // Replaces the records (each recordBytes long; others are left out).
  void setRecords(std::vector<Record> records);
  const std::vector<Record>& records() const { return records_; }
  // The record shown in row, or nullptr.
  const Record* recordAt(int row) const;
  // The file index of the record shown in row, or -1.
  int recordIndex(int row) const;
  // The row that shows record index, or -1.
  int rowOf(int index) const;

  // Appends a zeroed record, or finds the existing all-zero one; its row.
  int insertEmptyRecord();
  // Removes the record shown in row.
  bool removeRow(int row);

  void setFilter(Filter filter);
  void setRowColours(Colours colours);
  bool editable() const { return editable_; }
  void setEditable(bool on) { editable_ = on; }
  const std::vector<uicore::TableColumn>& columns() const { return columns_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 private:
  void rebuildRows();

  std::vector<uicore::TableColumn> columns_;
  const LanguageTable& language_;
  char letter_;
  std::vector<Record> records_;
  std::vector<int> rows_;  // record index per shown row
  Filter filter_;
  Colours colours_;
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  bool editable_ = false;
};

}  // namespace qg::ui
