// The desktop's face while the agent runs: the tray icon with its four states
// and the fetching animation, the tray menu, the counts panel and tool tip,
// the about panel, help, start with the system and the language switch. Menu
// choices become flag words (uicore/tray_menu); the event loop around the
// supervisor acts on them. Without a system tray a small window carries the
// same commands and counts. GUI thread only; nothing here waits.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/language_table.h"
#include "uicore/mail_counts.h"
#include "uicore/tray_frames.h"
#include "uicore/tray_menu.h"

namespace qg::ui {

class CountsPanel;
class PopupPanel;
class FallbackWindow;

struct TrayOptions {
  // The folder of "icons/" and "help/".
  std::string dataFolder;
  // The entry start with the system writes: the program and its arguments.
  std::vector<std::string> autostartCommand;
  // The autostart entry's path ("" : start with the system is unavailable).
  std::string autostartPath;
  // How long to wait for a system tray before the window stands in.
  int trayWaitMs = 30'000;
  // Opens a help page; tests record it instead.
  std::function<bool(const QUrl&)> openUrl;
  // Reloads the language table after a changed letter was saved.
  std::function<void()> reloadLanguage;
  // The program's version for the about panel.
  QString version;
};

class TrayController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRefreshMs = 50;

  TrayController(EngineState& state, const LanguageTable& language, TrayOptions options,
                 QObject* parent = nullptr);
  ~TrayController() override;

  // After the workers were restarted: the box table and menus again, the
  // tray shown again.
  void reloadBoxes();
  // Hides the tray icon and every window of the controller (leaving,
  // settings, a language change).
  void hideAll();
  // Shows the tray icon again (or the stand-in window).
  void showTray();

  // Runs a menu command as if chosen.
  void runCommand(int command);
  // Opens the help page of the current language (the menu's help command,
  // and the help key of the list windows).
  void openHelp();

  // For tests and the stand-in window.
  const std::vector<uicore::TrayBox>& boxes() const { return boxes_; }
  std::vector<uicore::MenuItem> menuModel() const;
  QMenu* menu() const { return menu_.get(); }
  CountsPanel* countsPanel() const { return countsPanel_; }
  PopupPanel* aboutPanel() const { return aboutPanel_; }
  FallbackWindow* fallbackWindow() const { return fallback_; }
  QSystemTrayIcon* trayIcon() const { return tray_; }
  uicore::TrayState trayState() const { return state_; }
  int refreshIntervalMs() const { return refreshTimer_.interval(); }
  const uicore::MailCounts& counts() const { return counts_; }
  // One refresh of the icon, as the timer does: every kRefreshMs while the
  // arrow moves (a box is fetched), else once for kRefreshesPerScan of them.
  void refresh();
  // The engine's flags changed: a fetch that began or ended starts or stops
  // the arrow at once rather than at the next idle refresh.
  void engineChanged();
  // Opens the counts panel at a point (a left click on the icon).
  void openCountsPanel(QPoint at);

 signals:
  // A list window was asked for (message list, history, protocol).
  void windowRequested(uicore::CommandAction action);

 private:
  void rebuildMenu();
  void fillMenu(QMenu* menu, const std::vector<uicore::MenuItem>& items);
  void activated(QSystemTrayIcon::ActivationReason reason);
  void checkTray();
  void showFallback();
  void toggleAutostart();
  void showAbout();
  void switchLanguage(std::uint8_t letter);
  void message(const QString& text, bool warning);
  void updateIcon();
  // The refresh timer's interval for the current state.
  void paceRefreshes();

  EngineState& engine_;
  const LanguageTable& language_;
  TrayOptions options_;
  std::vector<uicore::TrayBox> boxes_;
  uicore::IconImage idleIcon_;
  uicore::IconImage waitingIcon_;
  uicore::TrayAnimation animation_;
  uicore::MailWaitingSchedule schedule_;
  uicore::TrayState state_ = uicore::TrayState::Idle;
  std::optional<uicore::IconFrame> shownFrame_;
  bool mailWaiting_ = false;
  uicore::MailCounts counts_;
  bool hidden_ = false;
  int trayWaited_ = 0;

  QTimer refreshTimer_;
  QTimer trayCheckTimer_;
  QTimer singleClickTimer_;
  QPoint clickPoint_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* tray_ = nullptr;
  CountsPanel* countsPanel_ = nullptr;
  PopupPanel* aboutPanel_ = nullptr;
  FallbackWindow* fallback_ = nullptr;
};

}  // namespace qg::ui
