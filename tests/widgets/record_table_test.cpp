/*
 * Checks RecordTableModel, RecordTableView and ElideDelegate on fixed-size byte records. Each
 * record is 11 bytes laid out by columns(): six bytes of name text, one choice byte and a
 * little-endian int32 count. The fixture loads four records, one of them too short, so each table
 * test starts from three rows. The tests sort, filter and colour rows, delete and insert through
 * the view's keys, move between cells, and check how a long text is cut to a pixel width.
 */
#include "ui/toolkit/record_table_model.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "ui/toolkit/record_table_view.h"

namespace qg::ui {
namespace {

using uicore::ColumnAlign;
using uicore::ColumnType;
using uicore::TableColumn;

// name (text 6), kind (choice), count (int32, ties by name)
std::vector<TableColumn> columns() {
  // The choice column's text holds its choices split by '~', so byte 0 shows white and byte 1
  // black; the count column's last field, 0, names the column that orders equal counts.
  return {
      {1, ColumnType::Text, 6, 80, ColumnAlign::Left, "", std::nullopt},
      {2, ColumnType::Choice, 0, 60, ColumnAlign::Left, "white~black", std::nullopt},
      {3, ColumnType::Int32, 0, 60, ColumnAlign::Right, "", std::size_t{0}},
  };
}

Record record(const char* name, std::uint8_t kind, std::int32_t count) {
  // Eleven zero bytes: name in 0 to 5, kind in 6, count in 7 to 10; a name is copied up to six
  // characters and the rest stay zero, so "bob" leaves bytes 3 to 5 at 0.
  Record bytes(11, 0);
  for (std::size_t i = 0; name[i] != 0 && i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(name[i]);
  bytes[6] = kind;
  // Stores the count little-endian: 5 becomes 05 00 00 00 in bytes 7 to 10.
  for (int i = 0; i < 4; ++i) bytes[7 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  return bytes;
}

QStringList column0(const RecordTableModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row) {
    names << model.data(model.index(row, 0), Qt::DisplayRole).toString();
  }
  return names;
}

class RecordTableTest : public ::testing::Test {
 protected:
  RecordTableTest() : model(columns(), language, 'e') {
    // The three-byte record does not fit the 11-byte layout and is dropped, so three rows remain
    // in the order given.
    model.setRecords({record("carl", 1, 5), record("anna", 0, 5), record("bob", 1, 2),
                      Record(3, 0) /* wrong size: left out */});
  }
  LanguageTable language;
  RecordTableModel model;
};

TEST_F(RecordTableTest, SortsWithTiesFiltersAndColoursEveryCell) {
  // Before any sort the rows keep the loaded order, and carl's kind byte 1 shows as black.
  EXPECT_EQ(column0(model), (QStringList{"carl", "anna", "bob"}));
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("black"));
  model.sort(2, Qt::AscendingOrder);
  EXPECT_EQ(column0(model), (QStringList{"bob", "anna", "carl"}));  // 5 and 5 tie by name
  model.sort(2, Qt::DescendingOrder);
  // Descending reverses the tie as well, so carl comes before anna.
  EXPECT_EQ(column0(model), (QStringList{"carl", "anna", "bob"}));
  model.setFilter([](const Record& r) { return r[6] == 1; });
  // Filtering keeps the current sort order and shows only the records of kind 1.
  EXPECT_EQ(column0(model), (QStringList{"carl", "bob"}));
  // recordIndex maps a visible row back to its place among the loaded records: bob, shown second,
  // was loaded third.
  EXPECT_EQ(model.recordIndex(1), 2);
  // Without a colour callback the cells are still black on white.
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
  model.setRowColours([](const Record& r) {
    // RowColours holds foreground then background; only the background depends on the name's first
    // byte.
    return RowColours{Qt::white, r[0] == 'c' ? QColor(Qt::darkRed) : QColor(Qt::darkBlue)};
  });
  EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>(), QColor(Qt::darkRed));
}

TEST_F(RecordTableTest, DeleteAsksOnEditableListsOnlyAndInsertFindsTheEmptyRecord) {
  RecordTableView view;
  view.setRecordModel(&model);
  int questions = 0;
  bool answer = false;
  view.setConfirm([&](QWidget*, const QString& question) {
    EXPECT_EQ(question, QStringLiteral("Delete record?"));
    ++questions;
    return answer;
  });
  // Row 1 is anna; while the model is read-only Delete neither asks nor removes.
  view.setCurrentIndex(model.index(1, 0));
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(questions, 0);  // read-only
  EXPECT_EQ(model.rowCount(), 3);
  model.setEditable(true);
  // Once editable, Delete asks first, and a No answer keeps all three rows.
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(model.rowCount(), 3);  // answered No
  answer = true;
  QTest::keyClick(&view, Qt::Key_Delete);
  EXPECT_EQ(column0(model), (QStringList{"carl", "bob"}));

  // Insert adds an all-zero record at the end and selects it as row 2.
  QTest::keyClick(&view, Qt::Key_Insert);
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(view.currentIndex().row(), 2);
  view.setCurrentIndex(model.index(0, 0));
  // Insert does not add a second empty record; it selects the one already there.
  QTest::keyClick(&view, Qt::Key_Insert);  // the all-zero record is there: selected
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(view.currentIndex().row(), 2);

  // Tab and Right each move one column to the right, Right stops at the last column, and Ctrl+Tab
  // moves back one.
  QTest::keyClick(&view, Qt::Key_Tab);
  EXPECT_EQ(view.currentIndex().column(), 1);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.currentIndex().column(), 2);
  QTest::keyClick(&view, Qt::Key_Right);  // the last column stays
  EXPECT_EQ(view.currentIndex().column(), 2);
  QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(view.currentIndex().column(), 1);
}

TEST(ElideDelegate, TooLongTextsEndInThreeDots) {
  const QFontMetrics metrics(QFont{});
  const QString text(200, QLatin1Char('x'));
  // The cut text must fit within 100 pixels while one more x would no longer fit, so it is as long
  // as the width allows.
  const QString cut = ElideDelegate::cutText(text, 100, metrics);
  EXPECT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
  EXPECT_LE(metrics.horizontalAdvance(cut), 100);
  EXPECT_GT(metrics.horizontalAdvance(cut + QLatin1Char('x')),
            100 - metrics.horizontalAdvance("x"));
  // A text that already fits comes back unchanged, with no dots.
  EXPECT_EQ(ElideDelegate::cutText(QStringLiteral("ok"), 100, metrics), QStringLiteral("ok"));
  // Cyrillic text is cut by characters too, keeping its first letters before the dots.
  const QString cyrillic = ElideDelegate::cutText(QString(60, QChar(0x0416)), 100, metrics);
  EXPECT_TRUE(cyrillic.startsWith(QChar(0x0416)));
  EXPECT_TRUE(cyrillic.endsWith(QStringLiteral("...")));
}

}  // namespace
}  // namespace qg::ui
