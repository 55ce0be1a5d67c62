// The table view every list window uses: one row per record, the keys of the
// toolkit (Tab / Right to the next column, Ctrl+Tab / Left to the previous,
// Enter edits, Insert adds or selects the empty record and Delete asks
// "Delete record?" on editable lists), texts cut with "..." when too wide.
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "ui/toolkit/record_table_model.h"

namespace qg::ui {

// Paints a cell's text cut to its room with "..." (Qt's own cut ends in one
// ellipsis character).
class ElideDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  // The text as it is painted in room pixels with metrics.
  static QString cutText(const QString& text, int room, const QFontMetrics& metrics);
};

class RecordTableView : public QTableView {
  Q_OBJECT
 public:
  // Asks the user whether to delete a record; replaced in tests.
  using Confirm = std::function<bool(QWidget* parent, const QString& question)>;
  inline static const QString kDeleteQuestion = QStringLiteral("Delete record?");

  explicit RecordTableView(QWidget* parent = nullptr);
  void setRecordModel(RecordTableModel* model);
  RecordTableModel* recordModel() const { return model_; }
  void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void moveColumn(int step);

  RecordTableModel* model_ = nullptr;
  Confirm confirm_;
};

}  // namespace qg::ui
