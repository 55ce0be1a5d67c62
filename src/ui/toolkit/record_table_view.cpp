/*
 * Paints each cell in the model's own text and background colours, cutting text that is too wide
 * to a prefix plus three dots, and gives the table view its keys: column moves that skip hidden
 * columns, Enter to edit, and Insert and Delete on editable models. setRecordModel is the entry
 * point, because Insert and Delete reach the model only through model_, and column widths and
 * hiding come from the model's columns. Delete first asks confirm_, a Yes/No message box unless
 * setConfirm replaced it.
 */
#include "ui/toolkit/record_table_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>

#include "uicore/table_column.h"

namespace qg::ui {

QString ElideDelegate::cutText(const QString& text, int room, const QFontMetrics& metrics) {
  // The cut works on characters; each QChar is measured as the label shows it.
  const std::u16string wide = text.toStdU16String();
  // Each 'x' stands for one QChar index, so a prefix length of units is a prefix length of wide.
  std::string units;  // one byte per QChar index, so the pure cut can count them
  units.assign(wide.size(), 'x');
  const std::string cut = uicore::elideWithDots(units, room, [&](std::string_view part) {
    // units hold only 'x', so a trailing "..." in part can only be dots the cut added.
    const bool dots = part.size() >= 3 && part.substr(part.size() - 3) == "...";
    const std::size_t keep = dots ? part.size() - 3 : part.size();
    QString shown = QString::fromStdU16String(wide.substr(0, keep));
    if (dots) shown += QStringLiteral("...");
    return metrics.horizontalAdvance(shown);
  });
  // An unchanged length means the whole text fits its room.
  if (cut.size() == units.size()) return text;
  // A shorter result is taken as a prefix plus three dots: a cut of "xxxx..." (7) keeps the first
  // 4 characters of text.
  return QString::fromStdU16String(wide.substr(0, cut.size() - 3)) + QStringLiteral("...");
}

void ElideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const {
  QStyleOptionViewItem item = option;
  initStyleOption(&item, index);
  const QVariant background = index.data(Qt::BackgroundRole);
  const QVariant foreground = index.data(Qt::ForegroundRole);
  // A selected cell uses the palette's highlight colours instead of the model's.
  const bool selected = (option.state & QStyle::State_Selected) != 0;
  painter->save();
  painter->fillRect(option.rect,
                    selected ? option.palette.highlight() : QBrush(background.value<QColor>()));
  painter->setPen(selected ? option.palette.highlightedText().color() : foreground.value<QColor>());
  // 3 pixels of margin on each side; the cut is measured against this narrower room.
  const QRect room = option.rect.adjusted(3, 0, -3, 0);
  const QString text = cutText(item.text, room.width(), option.fontMetrics);
  painter->drawText(room, static_cast<int>(item.displayAlignment), text);
  painter->restore();
}

RecordTableView::RecordTableView(QWidget* parent) : QTableView(parent) {
  setWordWrap(false);
  setItemDelegate(new ElideDelegate(this));
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(true);
  verticalHeader()->hide();
  confirm_ = [](QWidget* owner, const QString& question) {
    return QMessageBox::question(owner, QStringLiteral("Quillgate"), question,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
}

void RecordTableView::setRecordModel(RecordTableModel* model) {
  model_ = model;
  setModel(model);
  for (int i = 0; i < static_cast<int>(model->columns().size()); ++i) {
    const int width = model->columns()[static_cast<std::size_t>(i)].width;
    // A width of 0 hides the column; a negative width leaves it shown at the view's default width.
    setColumnHidden(i, width == 0);
    if (width > 0) setColumnWidth(i, width);
  }
}

void RecordTableView::moveColumn(int step) {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  int column = current.column();
  do {
    column += step;
  } while (column >= 0 && column < model()->columnCount() && isColumnHidden(column));
  if (column < 0 || column >= model()->columnCount()) return;
  setCurrentIndex(model()->index(current.row(), column));
}

void RecordTableView::keyPressEvent(QKeyEvent* event) {
  const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
  switch (event->key()) {
    case Qt::Key_Tab:
      // Ctrl+Tab moves back, like Shift+Tab (Backtab).
      moveColumn(control ? -1 : 1);
      return;
    case Qt::Key_Backtab:
      moveColumn(-1);
      return;
    case Qt::Key_Right:
      moveColumn(1);
      return;
    case Qt::Key_Left:
      moveColumn(-1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter is no edit trigger on this platform: start the edit here.
      if (currentIndex().isValid()) edit(currentIndex());
      return;
    case Qt::Key_Insert:
      if (model_ != nullptr && model_->editable()) {
        const int row = model_->insertEmptyRecord();
        // A negative row leaves the current cell where it was.
        if (row >= 0) setCurrentIndex(model_->index(row, 0));
      }
      return;
    case Qt::Key_Delete:
      if (model_ != nullptr && model_->editable() && currentIndex().isValid() &&
          confirm_(this, kDeleteQuestion)) {
        model_->removeRow(currentIndex().row());
      }
      return;
    default:
      // Every other key keeps the view's default handling.
      QTableView::keyPressEvent(event);
  }
}

}  // namespace qg::ui
