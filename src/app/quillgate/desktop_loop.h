// The desktop's main loop on the Qt event loop: what quillgated's loop does
// between its sleeps (signals into flags, the supervisor's tick), run when
// the engine's doorbell rings (a flag changed, a signal came), and what the
// windows add: the tray controller built
// and rebuilt in the current language, the message viewer with its "SWAP" and
// "QUIT" handshake, and the workers stopped and restarted in steps, so the event
// loop never waits for them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_state.h"
#include "engine/supervisor.h"
#include "engine/wake_signal.h"
#include "platform/event_bell.h"
#include "ui/lists/decision_windows.h"
#include "ui/lists/log_windows.h"
#include "ui/main/tray_controller.h"
#include "ui/setup/setup_window.h"
#include "ui/viewer/message_viewer.h"

namespace qg::app {

class DesktopLoop : public QObject {
  Q_OBJECT
 public:
  // The pace of the loop where no ring tells it of work: the demo (it counts
  // ticks), the viewer's "QUIT" handshake and the stepwise shutdown, and a
  // machine where the doorbell could not be made.
  static constexpr int kTickMs = 50;
  // Otherwise the longest sleep between rings: nothing needs it, it only
  // bounds the cost of a ring that never came.
  static constexpr int kLongestSleepMs = 60'000;

  using ControllerFactory = std::function<std::unique_ptr<ui::TrayController>()>;
  // Builds the setup window (the tests answer its dialogs).
  using SetupFactory = std::function<std::unique_ptr<ui::SetupWindow>()>;

  // Both outlive the loop. extraTick runs at every tick (the demo's); with
  // one, the loop ticks every kTickMs.
  DesktopLoop(Supervisor& supervisor, EngineState& state, ControllerFactory makeController,
              SetupFactory makeSetup, std::function<void()> extraTick = {});
  ~DesktopLoop() override;

  // Builds the message viewer (hidden) and the tray and starts the timer; the loop ends the
  // application (QCoreApplication::exit) with the exit status once the workers are down.
  void start();
  // The supervisor's rebuild hook: the windows again, in the new language.
  void rebuildWindows();
  ui::TrayController* controller() const { return controller_.get(); }
  ui::HistoryWindow* historyWindow() const { return history_.get(); }
  ui::ProtocolWindow* protocolWindow() const { return protocol_.get(); }
  ui::MessageListWindow* messageListWindow() const { return messageList_.get(); }
  ui::NoticeWindow* noticeWindow() const { return notice_.get(); }
  ui::QuarantineWindow* quarantineWindow() const { return quarantine_.get(); }
  // Null once the viewer has answered "QUIT".
  ui::MessageViewer* viewer() const { return viewer_.get(); }
  ui::SetupWindow* setupWindow() const { return setup_.get(); }
  // Start-up found no valid box: shows the setup window and runs the event
  // loop until it is closed (no worker runs yet). False when a leave was
  // asked for meanwhile. The reason no box is usable stays in noBoxReason().
  bool runStartupSetup();
  const std::string& noBoxReason() const { return noBoxReason_; }

 private:
  enum class Phase { Running, Setup, Leaving, ShuttingDown, Done };

  void tick();
  // The doorbell rang: its rings are taken and the loop ticks.
  void rung();
  // The timer's interval for the current phase.
  void paceTicks();
  void afterSupervisorTick(TickResult result);
  void finishReconfigure(bool restart);
  void openSetup();
  void setupClosed();
  void leave(int status);
  // The list windows in the current language, and the tray's requests for them.
  void makeWindows();
  void openWindow(uicore::CommandAction action);
  void hideWindows();

  Supervisor& supervisor_;
  EngineState& state_;
  ControllerFactory makeController_;
  SetupFactory makeSetup_;
  std::function<void()> extraTick_;
  std::unique_ptr<ui::TrayController> controller_;
  std::unique_ptr<ui::MessageViewer> viewer_;
  std::unique_ptr<ui::HistoryWindow> history_;
  std::unique_ptr<ui::ProtocolWindow> protocol_;
  std::unique_ptr<ui::MessageListWindow> messageList_;
  std::unique_ptr<ui::NoticeWindow> notice_;
  std::unique_ptr<ui::QuarantineWindow> quarantine_;
  std::unique_ptr<ui::SetupWindow> setup_;
  std::string noBoxReason_;
  // SIGHUP asked for the reconfigure: restart without the setup window.
  bool quietRestart_ = false;
  QTimer timer_;
  // Rung by every flag change and outside request; declared before what
  // refers to it.
  platform::EventBell bell_;
  std::unique_ptr<WakeSignal::BellHook> flagRings_;
  std::unique_ptr<QSocketNotifier> bellNotifier_;
  Phase phase_ = Phase::Running;
  int status_ = 0;
};

}  // namespace qg::app
