#include "app/quillgate/desktop_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <iostream>

#include "app/common/agent_options.h"
#include "platform/signals.h"

namespace qg::app {

DesktopLoop::DesktopLoop(Supervisor& supervisor, EngineState& state,
                         ControllerFactory makeController, SetupFactory makeSetup,
                         std::function<void()> extraTick)
    : supervisor_(supervisor),
      state_(state),
      makeController_(std::move(makeController)),
      makeSetup_(std::move(makeSetup)),
      extraTick_(std::move(extraTick)) {
  connect(&timer_, &QTimer::timeout, this, &DesktopLoop::tick);
}

DesktopLoop::~DesktopLoop() {
  if (bellNotifier_) platform::ringOnRequest(nullptr);
}

void DesktopLoop::start() {
  // The viewer reads its mailbox on its own timer until it has settled; the
  // loop and the list windows wake it when they write there.
  viewer_ = std::make_unique<ui::MessageViewer>(state_.paths, supervisor_.language());
  controller_ = makeController_();
  makeWindows();
  if (bell_.valid() && !extraTick_) {
    // Built from a prvalue: the hook is neither copied nor moved.
    flagRings_.reset(new WakeSignal::BellHook(state_.flags.ringOnChange(bell_)));
    platform::ringOnRequest(&bell_);
    bellNotifier_ = std::make_unique<QSocketNotifier>(bell_.fd(), QSocketNotifier::Read);
    connect(bellNotifier_.get(), &QSocketNotifier::activated, this, &DesktopLoop::rung);
  }
  paceTicks();
}

void DesktopLoop::rung() {
  bell_.take();
  tick();
}

void DesktopLoop::paceTicks() {
  if (phase_ == Phase::Done) return;
  const bool waitsForRings = bellNotifier_ && (phase_ == Phase::Running || phase_ == Phase::Setup);
  const int interval = waitsForRings ? kLongestSleepMs : kTickMs;
  if (timer_.interval() != interval || !timer_.isActive()) timer_.start(interval);
}

void DesktopLoop::rebuildWindows() {
  // Called from tick(), never from inside the old controller.
  controller_.reset();
  controller_ = makeController_();
  makeWindows();
}

void DesktopLoop::makeWindows() {
  history_ = std::make_unique<ui::HistoryWindow>(state_, supervisor_.language());
  protocol_ = std::make_unique<ui::ProtocolWindow>(state_, supervisor_.language());
  messageList_ = std::make_unique<ui::MessageListWindow>(state_, supervisor_.language());
  notice_ = std::make_unique<ui::NoticeWindow>(state_, supervisor_.language());
  quarantine_ = std::make_unique<ui::QuarantineWindow>(state_, supervisor_.language());
  if (controller_) {
    connect(controller_.get(), &ui::TrayController::windowRequested, this,
            &DesktopLoop::openWindow);
  }
  for (ui::ListWindow* window : std::initializer_list<ui::ListWindow*>{
           history_.get(), protocol_.get(), messageList_.get(), notice_.get(), quarantine_.get()}) {
    if (controller_) {
      connect(window, &ui::ListWindow::helpRequested, controller_.get(),
              &ui::TrayController::openHelp);
    }
    connect(window, &ui::ListWindow::viewerAsked, this, [this] {
      if (viewer_) viewer_->commandWritten();
    });
  }
}

void DesktopLoop::openWindow(uicore::CommandAction action) {
  switch (action) {
    case uicore::CommandAction::OpenHistory:
      if (history_) history_->open();
      return;
    case uicore::CommandAction::OpenProtocol:
      if (protocol_) protocol_->open();
      return;
    case uicore::CommandAction::OpenMessageList:
      if (messageList_ && controller_) messageList_->open(controller_->boxes());
      return;
    default:
      return;
  }
}

void DesktopLoop::hideWindows() {
  for (QWidget* window : std::initializer_list<QWidget*>{
           history_.get(), protocol_.get(), messageList_.get(), notice_.get(), quarantine_.get()}) {
    if (window) window->hide();
  }
}

void DesktopLoop::tick() {
  const platform::OutsideRequests requests = platform::takeOutsideRequests();
  if (extraTick_) extraTick_();
  switch (phase_) {
    case Phase::Running:
      if (requests.reconfigure) quietRestart_ = true;
      supervisor_.applyOutsideRequests(requests);
      if (state_.flags.get(flag::kLanguageChanged) != 0) {
        writeViewerCommand(state_.paths.viewerCommand, kViewerSwap);
      }
      afterSupervisorTick(supervisor_.tick());
      if (phase_ == Phase::Running && controller_) controller_->engineChanged();
      // The supervisor and the language change write the viewer's mailbox.
      if (viewer_) viewer_->commandWritten();
      return;
    case Phase::Setup:
      // The workers are stopped while the setup window is open; an outside
      // leave closes it without questions.
      if (requests.leave) {
        state_.flags.set(flag::kEngineRunning, 0);
        if (setup_) setup_->closeDiscarding();
      }
      return;
    case Phase::Leaving:
      // The viewer closes first; it answers "QUIT" with "_END_".
      writeViewerCommand(state_.paths.viewerCommand, kViewerQuit);
      if (viewer_) viewer_->commandWritten();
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
      hideWindows();
      return;
    case TickResult::Reconfiguring:
      if (quietRestart_ && supervisor_.restartCause() == RestartCause::Requested) {
        // SIGHUP (qgctl reload): the workers start again without a window.
        quietRestart_ = false;
        finishReconfigure(true);
        return;
      }
      quietRestart_ = false;
      // The settings command and a filter file that could not be read
      // (flag 52) open the setup window; the workers start again when it
      // is closed.
      openSetup();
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

void DesktopLoop::openSetup() {
  phase_ = Phase::Setup;
  state_.flags.set(flag::kWizardRunning, 1);
  setup_ = makeSetup_();
  connect(setup_.get(), &ui::SetupWindow::finished, this, &DesktopLoop::setupClosed,
          Qt::QueuedConnection);
  setup_->show();
  setup_->raise();
  setup_->activateWindow();
}

void DesktopLoop::setupClosed() {
  state_.flags.set(flag::kWizardRunning, 0);
  noBoxReason_ = setup_ ? setup_->noValidBoxReason() : std::string();
  if (setup_) setup_.release()->deleteLater();
  // A leave asked for while the window was open wins over the restart.
  finishReconfigure(state_.flags.get(flag::kEngineRunning) != 0);
}

bool DesktopLoop::runStartupSetup() {
  state_.flags.set(flag::kWizardRunning, 1);
  setup_ = makeSetup_();
  QEventLoop loop;
  connect(setup_.get(), &ui::SetupWindow::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  bool leaveAsked = false;
  QTimer requests;
  connect(&requests, &QTimer::timeout, &loop, [&] {
    if (platform::takeOutsideRequests().leave && !leaveAsked) {
      leaveAsked = true;
      setup_->closeDiscarding();
    }
  });
  requests.start(kTickMs);
  setup_->show();
  setup_->raise();
  setup_->activateWindow();
  loop.exec();
  requests.stop();
  state_.flags.set(flag::kWizardRunning, 0);
  noBoxReason_ = setup_->noValidBoxReason();
  setup_.reset();
  return !leaveAsked;
}

void DesktopLoop::leave(int status) {
  if (status == kExitNoBox && !noBoxReason_.empty()) {
    std::cerr << "quillgate: no usable mail box (" << noBoxReason_ << "); leaving\n";
  }
  status_ = status;
  if (controller_) controller_->hideAll();
  phase_ = Phase::Leaving;
  paceTicks();  // the viewer's answer and the workers' steps are looked for
}

}  // namespace qg::app
