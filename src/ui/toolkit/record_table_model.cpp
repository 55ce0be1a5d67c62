/*
 * A Qt table model over fixed-size byte records described by uicore columns. records_ holds the
 * data in insertion order, and rows_ maps each visible row to an index into records_. rows_ is
 * rebuilt after each change, first from the optional filter and then the sort column. Cell text,
 * alignment and header titles come from uicore and the language table, and colours from an
 * optional per-record function. Each change to records, filter or sort resets the whole model, so
 * views reread every row.
 */
#include "ui/toolkit/record_table_model.h"

#include <algorithm>

#include "ui/toolkit/ui_text.h"

namespace qg::ui {

RecordTableModel::RecordTableModel(std::vector<uicore::TableColumn> columns,
                                   const LanguageTable& language, char letter, QObject* parent)
    : QAbstractTableModel(parent),
      columns_(std::move(columns)),
      language_(language),
      letter_(letter) {}

void RecordTableModel::setRecords(std::vector<Record> records) {
  const std::size_t size = uicore::recordBytes(columns_);
  // Records whose size differs from the columns' total byte count are dropped without notice, so
  // every kept record fits every column.
  std::erase_if(records, [size](const Record& record) { return record.size() != size; });
  beginResetModel();
  records_ = std::move(records);
  rebuildRows();
  endResetModel();
}

const Record* RecordTableModel::recordAt(int row) const {
  const int index = recordIndex(row);
  return index < 0 ? nullptr : &records_[static_cast<std::size_t>(index)];
}

int RecordTableModel::recordIndex(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  return rows_[static_cast<std::size_t>(row)];
}

int RecordTableModel::rowOf(int index) const {
  const auto found = std::find(rows_.begin(), rows_.end(), index);
  return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

// An all-zero record already present is reused instead of added again; the result is its visible
// row, or -1 when the filter hides it.
int RecordTableModel::insertEmptyRecord() {
  const Record empty(uicore::recordBytes(columns_), 0);
  const auto found = std::find(records_.begin(), records_.end(), empty);
  if (found != records_.end()) return rowOf(static_cast<int>(found - records_.begin()));
  beginResetModel();
  records_.push_back(empty);
  rebuildRows();
  endResetModel();
  return rowOf(static_cast<int>(records_.size()) - 1);
}

// row is a visible row and is translated to a record index; an out-of-range row returns false
// without resetting the model.
bool RecordTableModel::removeRow(int row) {
  const int index = recordIndex(row);
  if (index < 0) return false;
  beginResetModel();
  records_.erase(records_.begin() + index);
  rebuildRows();
  endResetModel();
  return true;
}

void RecordTableModel::setFilter(Filter filter) {
  beginResetModel();
  filter_ = std::move(filter);
  rebuildRows();
  endResetModel();
}

void RecordTableModel::setRowColours(Colours colours) {
  colours_ = std::move(colours);
  // Colours change only how cells look, so one dataChanged over every cell replaces a reset and
  // keeps the selection.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
  const Record* record = recordAt(index.row());
  if (record == nullptr || index.column() < 0 || index.column() >= columnCount()) return {};
  const auto column = static_cast<std::size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return fromWindows1251(uicore::formatCell(columns_, column, *record, letter_));
    case Qt::TextAlignmentRole:
      switch (columns_[column].align) {
        case uicore::ColumnAlign::Right:
          return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case uicore::ColumnAlign::Centre:
          return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
        case uicore::ColumnAlign::Left:
          return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
      }
      return {};
    case Qt::ForegroundRole:
      // Without a colour function, default-constructed RowColours give the text and background.
      return colours_ ? colours_(*record).text : RowColours{}.text;
    case Qt::BackgroundRole:
      return colours_ ? colours_(*record).background : RowColours{}.background;
    default:
      return {};
  }
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount()) {
    return {};
  }
  return languageText(language_, columns_[static_cast<std::size_t>(section)].titleId);
}

void RecordTableModel::sort(int column, Qt::SortOrder order) {
  if (column < 0 || column >= columnCount()) return;
  beginResetModel();
  sortColumn_ = column;
  sortOrder_ = order;
  rebuildRows();
  endResetModel();
}

void RecordTableModel::rebuildRows() {
  rows_.clear();
  for (int i = 0; i < static_cast<int>(records_.size()); ++i) {
    // With no filter every record is shown, in record order until sorted.
    if (!filter_ || filter_(records_[static_cast<std::size_t>(i)])) rows_.push_back(i);
  }
  if (sortColumn_ < 0) return;
  const auto column = static_cast<std::size_t>(sortColumn_);
  // stable_sort keeps records with equal keys in record order, in both directions.
  std::stable_sort(rows_.begin(), rows_.end(), [&](int a, int b) {
    const int order =
        uicore::compareRecords(columns_, column, records_[static_cast<std::size_t>(a)],
                               records_[static_cast<std::size_t>(b)]);
    // Descending uses order > 0 rather than reversing the result, so ties still keep record order:
    // records 2 and 5 with equal keys stay 2 before 5.
    return sortOrder_ == Qt::AscendingOrder ? order < 0 : order > 0;
  });
}

}  // namespace qg::ui
