// The desktop's main loop: a 50 ms timer on the Qt event loop that does what
// quillgated's loop does between its sleeps (signals into flags, the
// supervisor's tick), and what the windows add: the tray controller built
// and rebuilt in the current language, the message viewer with its "SWAP" and
// "QUIT" handshake, and the workers stopped and restarted in steps, so the event
// loop never waits for them.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "engine/engine_state.h"
#include "engine/supervisor.h"
#include "ui/main/tray_controller.h"
#include "ui/viewer/message_viewer.h"

namespace qg::app {

class DesktopLoop : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTickMs = 50;

  using ControllerFactory = std::function<std::unique_ptr<ui::TrayController>()>;

  // Both outlive the loop. extraTick runs at every tick (the demo's).
  DesktopLoop(Supervisor& supervisor, EngineState& state, ControllerFactory makeController,
              std::function<void()> extraTick = {});
  ~DesktopLoop() override;

  // Builds the message viewer (hidden) and the tray and starts the timer; the loop ends the
  // application (QCoreApplication::exit) with the exit status once the workers are down.
  void start();
  // The supervisor's rebuild hook: the windows again, in the new language.
  void rebuildWindows();
  ui::TrayController* controller() const { return controller_.get(); }
  // Null once the viewer has answered "QUIT".
  ui::MessageViewer* viewer() const { return viewer_.get(); }

 private:
  enum class Phase { Running, Held, Leaving, ShuttingDown, Done };

  void tick();
  void afterSupervisorTick(TickResult result);
  void finishReconfigure(bool restart);
  void leave(int status);

  Supervisor& supervisor_;
  EngineState& state_;
  ControllerFactory makeController_;
  std::function<void()> extraTick_;
  std::unique_ptr<ui::TrayController> controller_;
  std::unique_ptr<ui::MessageViewer> viewer_;
  QTimer timer_;
  Phase phase_ = Phase::Running;
  int status_ = 0;
};

}  // namespace qg::app
