// The window that stands in for the tray icon on a desktop without a system
// tray: the tray menu's commands as buttons (sub-menus as groups) and the
// four counts, so that no user is locked out. Closing it only minimises it:
// without a tray it is the one way back in.
#pragma once

#include <QLabel>
#include <QWidget>
#include <array>

#include "engine/language_table.h"
#include "uicore/mail_counts.h"
#include "uicore/tray_menu.h"

class QVBoxLayout;

namespace qg::ui {

class TrayController;

class FallbackWindow : public QWidget {
  Q_OBJECT
 public:
  FallbackWindow(TrayController& controller, const LanguageTable& language);
  // Lays the buttons out again from the controller's menu model.
  void rebuild();
  void setCounts(const uicore::MailCounts& counts);
  QLabel* countsLabel() const { return counts_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void addItems(QLayout* layout, const std::vector<uicore::MenuItem>& items);

  TrayController& controller_;
  const LanguageTable& language_;
  QWidget* commands_ = nullptr;
  QLabel* counts_ = nullptr;
  QVBoxLayout* layout_ = nullptr;
};

}  // namespace qg::ui
