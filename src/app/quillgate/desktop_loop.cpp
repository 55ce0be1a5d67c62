#include "app/quillgate/desktop_loop.h"

#include <QCoreApplication>

#include "app/common/agent_options.h"
#include "platform/signals.h"

namespace qg::app {

DesktopLoop::DesktopLoop(Supervisor& supervisor, EngineState& state,
                         ControllerFactory makeController, std::function<void()> extraTick)
    : supervisor_(supervisor),
      state_(state),
      makeController_(std::move(makeController)),
      extraTick_(std::move(extraTick)) {
  connect(&timer_, &QTimer::timeout, this, &DesktopLoop::tick);
}

DesktopLoop::~DesktopLoop() = default;

void DesktopLoop::start() {
  // The viewer polls its mailbox on its own timer.
  viewer_ = std::make_unique<ui::MessageViewer>(state_.paths, supervisor_.language());
  controller_ = makeController_();
  timer_.start(kTickMs);
}

void DesktopLoop::rebuildWindows() {
  // Called from tick(), never from inside the old controller.
  controller_.reset();
  controller_ = makeController_();
}

void DesktopLoop::tick() {
  const platform::OutsideRequests requests = platform::takeOutsideRequests();
  if (extraTick_) extraTick_();
  switch (phase_) {
    case Phase::Running:
      supervisor_.applyOutsideRequests(requests);
      if (state_.flags.get(flag::kLanguageChanged) != 0) {
        writeViewerCommand(state_.paths.viewerCommand, kViewerSwap);
      }
      afterSupervisorTick(supervisor_.tick());
      return;
    case Phase::Held:
      // Workers stopped after a filter file failed: the settings command (or
      // SIGHUP) tries again, exit or SIGTERM leaves.
      supervisor_.applyOutsideRequests(requests);
      if (state_.flags.get(flag::kEngineRunning) == 0) {
        finishReconfigure(false);
      } else if (state_.flags.get(flag::kOpenWizard) != 0) {
        finishReconfigure(true);
      }
      return;
    case Phase::Leaving:
      // The viewer closes first; it answers "QUIT" with "_END_".
      writeViewerCommand(state_.paths.viewerCommand, kViewerQuit);
      if (!viewerHasQuit(state_.paths.viewerCommand)) return;
      viewer_.reset();
      supervisor_.beginShutdown();
      phase_ = Phase::ShuttingDown;
      return;
    case Phase::ShuttingDown:
      if (!supervisor_.shutdownStep()) return;
      phase_ = Phase::Done;
      timer_.stop();
      if (!supervisor_.finishShutdown() && status_ == kExitOk) status_ = kExitFailure;
      QCoreApplication::exit(status_);
      return;
    case Phase::Done:
      return;
  }
}

void DesktopLoop::afterSupervisorTick(TickResult result) {
  switch (result) {
    case TickResult::Running:
      return;
    case TickResult::Stopping:
      // The tray stays hidden while the workers stop (the settings command
      // hid it; SIGHUP did not).
      if (controller_) controller_->hideAll();
      if (viewer_) viewer_->hide();
      return;
    case TickResult::Reconfiguring:
      if (supervisor_.restartCause() == RestartCause::FilterLoadFailed &&
          state_.flags.get(flag::kEngineRunning) != 0) {
        // A restart would fail the same way: hold the workers and let the
        // user choose (settings again, or exit).
        state_.flags.set(flag::kOpenWizard, 0);
        phase_ = Phase::Held;
        if (controller_) controller_->showTray();
        return;
      }
      // The setup window takes its turn here (flag 90 while it is open);
      // until it exists the workers start again at once.
      state_.flags.set(flag::kWizardRunning, 1);
      state_.flags.set(flag::kWizardRunning, 0);
      finishReconfigure(true);
      return;
    case TickResult::Leave:
      leave(kExitOk);
      return;
    case TickResult::LeaveNoBox:
      leave(kExitNoBox);
      return;
  }
}

void DesktopLoop::finishReconfigure(bool restart) {
  phase_ = Phase::Running;
  const TickResult result = supervisor_.finishReconfigure(restart);
  if (result == TickResult::Running) {
    if (controller_) {
      controller_->reloadBoxes();
      controller_->showTray();
    }
    return;
  }
  afterSupervisorTick(result);
}

void DesktopLoop::leave(int status) {
  status_ = status;
  if (controller_) controller_->hideAll();
  phase_ = Phase::Leaving;
}

}  // namespace qg::app
