// The counts panel: four captions and four counts (outgoing, waiting, held,
// finished) on light yellow, opened by a left click on the tray icon at the
// pointer and closed by a click elsewhere. A count shows whole, however many
// digits it has.
#pragma once

#include <QLabel>
#include <array>

#include "engine/language_table.h"
#include "ui/toolkit/popup_panel.h"
#include "uicore/mail_counts.h"

namespace qg::ui {

class CountsPanel : public PopupPanel {
  Q_OBJECT
 public:
  explicit CountsPanel(const LanguageTable& language, QWidget* parent = nullptr);
  void setCounts(const uicore::MailCounts& counts);
  // Opens the panel at the pointer position (screen coordinates).
  void openAt(QPoint pointer);
  // The value labels' texts, top to bottom (for tests).
  QStringList values() const;

 private:
  std::array<QLabel*, 4> values_{};
};

// The counts as the tray icon's tool tip: one "caption value" line each.
QString countsToolTip(const LanguageTable& language, const uicore::MailCounts& counts);

}  // namespace qg::ui
