/*
 * Builds the counts panel's four rows of caption and number and fills them from mail counts; the
 * same captions also make the tray's tool tip text. kCaptions and inOrder must list the four
 * counts in one order, because row k of each is paired by index both in the panel and in
 * countsToolTip.
 */
#include "ui/main/counts_panel.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/toolkit/ui_text.h"
#include "uicore/text_ids.h"

namespace qg::ui {

namespace {

const QColor kPanelColour(255, 255, 224);
constexpr int kLabelHeight = 18;
constexpr int kCaptionLeft = 15;
constexpr int kValueRight = 220;
// Vertical centres of the four rows, 20 pixels apart; each label is placed around its centre.
constexpr int kRowCentres[4] = {15, 35, 55, 75};
constexpr std::uint32_t kCaptions[4] = {uicore::text::kCountOutgoing, uicore::text::kCountWaiting,
                                        uicore::text::kCountHeld, uicore::text::kCountDone};

// Puts the counts into an array in the order of kCaptions, so that one row index picks a matching
// caption and number.
std::array<std::int64_t, 4> inOrder(const uicore::MailCounts& counts) {
  return {counts.outgoing, counts.waiting, counts.held, counts.done};
}

QFont labelFont(bool italic) {
  QFont font(QStringLiteral("Times New Roman"));
  font.setStyleHint(QFont::Serif);
  font.setPixelSize(kLabelHeight);
  font.setWeight(QFont::ExtraBold);
  font.setItalic(italic);
  return font;
}

}  // namespace

CountsPanel::CountsPanel(const LanguageTable& language, QWidget* parent)
    : PopupPanel(Kind::Popup, QSize(uicore::kCountsPanelWidth, uicore::kCountsPanelHeight),
                 kPanelColour, false, parent) {
  for (int row = 0; row < 4; ++row) {
    // Each label is kLabelHeight + 2 high and starts one pixel above half its height: for row 0,
    // top = 15 - 9 - 1 = 5, so the label spans 5 to 25 around centre 15.
    const int top = kRowCentres[row] - kLabelHeight / 2 - 1;
    auto* caption = new QLabel(languageText(language, kCaptions[row]), this);
    caption->setFont(labelFont(true));
    caption->setGeometry(kCaptionLeft, top, kValueRight - kCaptionLeft, kLabelHeight + 2);
    auto* value = new QLabel(QStringLiteral("0"), this);
    value->setFont(labelFont(false));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The value uses the caption's rectangle but is right-aligned, so the number ends at x = 220
    // while the caption starts at the left edge.
    value->setGeometry(kCaptionLeft, top, kValueRight - kCaptionLeft, kLabelHeight + 2);
    values_[static_cast<std::size_t>(row)] = value;
  }
}

void CountsPanel::setCounts(const uicore::MailCounts& counts) {
  const auto numbers = inOrder(counts);
  for (std::size_t row = 0; row < values_.size(); ++row) {
    values_[row]->setText(QString::number(numbers[row]));
  }
}

void CountsPanel::openAt(QPoint pointer) {
  const QScreen* screen = QGuiApplication::screenAt(pointer);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  // QRect::right() is one less than left + width, hence the + 1; with no screen at all a width of
  // 1024 is assumed.
  const int width = screen != nullptr ? screen->geometry().right() + 1 : 1024;
  const uicore::PanelPlace place = uicore::placeCountsPanel(pointer.x(), pointer.y(), width);
  move(place.left, place.top);
  show();
  raise();
}

QStringList CountsPanel::values() const {
  QStringList texts;
  for (const QLabel* value : values_) texts << value->text();
  return texts;
}

QString countsToolTip(const LanguageTable& language, const uicore::MailCounts& counts) {
  const auto numbers = inOrder(counts);
  QStringList lines;
  for (std::size_t row = 0; row < numbers.size(); ++row) {
    lines << languageText(language, kCaptions[row]) + QStringLiteral(" ") +
                 QString::number(numbers[row]);
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace qg::ui
