// quillgate: the Quillgate agent on the desktop. The same supervisor and
// workers as quillgated, driven by the Qt event loop (desktop_loop), with the
// tray icon and its menu as the user's way in. With --demo it runs the demo
// home and its built-in upstream server, shown in the tray.
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QUrl>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/common/agent_options.h"
#include "app/common/demo_run.h"
#include "app/common/worker_table.h"
#include "app/quillgate/desktop_loop.h"
#include "engine/engine_state.h"
#include "engine/history_file.h"
#include "engine/protocol_file.h"
#include "engine/supervisor.h"
#include "platform/autostart.h"
#include "platform/free_memory.h"
#include "platform/home_folder.h"
#include "platform/remote_access.h"
#include "platform/signals.h"
#include "platform/sound_player.h"
#include "ui/main/tray_controller.h"
#include "ui/setup/setup_window.h"
#include "uicore/resource_files.h"

#ifndef QG_VERSION
#define QG_VERSION "unknown"
#endif
#ifndef QG_BUILD_DATA_DIR
#define QG_BUILD_DATA_DIR ""
#endif
#ifndef QG_BUILD_LANGUAGE_DIR
#define QG_BUILD_LANGUAGE_DIR ""
#endif

namespace {

using namespace qg;
using namespace qg::app;

constexpr std::string_view kProgram = "quillgate";

std::string startProblem(StartResult result, const std::string& home) {
  switch (result) {
    case StartResult::Started:
    case StartResult::PrepareFailed:  // the demo has said why
      return {};
    case StartResult::AlreadyRunning:
      return "another agent is running for " + home;
    case StartResult::NoBox:
      return "no valid mail box in " + home + "; add one with:\n  qgctl --home " + home +
             " box add ADDRESS --pop3 HOST[:PORT] --user USER --password PASS\n"
             "then start quillgate again.";
    case StartResult::LockFailed:
      return "cannot create the lock file in " + home;
    case StartResult::HomeTooLong:
      return "home folder path too long: " + home;
    case StartResult::SettingsUnwritable:
      return "cannot write set.log in " + home;
    case StartResult::ThreadFailed:
      return "cannot start the worker threads";
    case StartResult::BadWorkerTable:
      return "internal error: worker table out of order";
  }
  return {};
}

int startStatus(StartResult result) {
  switch (result) {
    case StartResult::AlreadyRunning:
      return kExitRunning;
    case StartResult::NoBox:
      return kExitNoBox;
    case StartResult::HomeTooLong:
      return kExitUsage;
    default:
      return kExitFailure;
  }
}

// Help pages open in the desktop's browser; with $QUILLGATE_OPEN_LOG set
// (the tests) the address is appended to that file instead.
bool openUrl(const QUrl& url) {
  const QString log = qEnvironmentVariable("QUILLGATE_OPEN_LOG");
  if (log.isEmpty()) return QDesktopServices::openUrl(url);
  QFile file(log);
  if (!file.open(QIODevice::Append | QIODevice::Text)) return false;
  file.write(url.toString().toUtf8() + "\n");
  return true;
}

std::string selfPath() {
  const std::string folder = platform::executableFolder();
  return folder.empty() ? std::string(kProgram) : folder + "/" + std::string(kProgram);
}

}  // namespace

int main(int argc, char** argv) {
  AgentOptions options;
  const AgentProgram program{kProgram, "the Quillgate mail agent with its tray icon"};
  if (const int status = parseAgentOptions(program, argc, argv, options); status >= 0) {
    return status;
  }

  const platform::HomeEnvironment environment = platform::currentHomeEnvironment();
  const platform::HomeFolder home = platform::prepareHomeFolder(
      options.home, environment,
      options.demo ? platform::HomeKind::Demo : platform::HomeKind::Agent);
  if (home.status != platform::HomeStatus::Ready) {
    std::cerr << kProgram << ": " << platform::homeProblem(home) << "\n";
    return home.status == platform::HomeStatus::CannotCreate ? kExitFailure : kExitUsage;
  }
  platform::returnLargeBlocksWhenFreed();
  if (!platform::installRequestSignals()) {
    std::cerr << kProgram << ": cannot install the signal handlers\n";
    return kExitFailure;
  }

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // closing a window never ends the agent
  QGuiApplication::setDesktopFileName(QStringLiteral("quillgate"));
  QApplication::setApplicationName(QStringLiteral("Quillgate"));
  const bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");

  // Shipped files: the installed copy beside the program, else the build tree.
  const std::string programFolder = platform::executableFolder();
  const std::string installed =
      programFolder.empty() ? std::string() : programFolder + "/../share/quillgate";
  const std::string languageFolder =
      uicore::firstFolderWith({installed, QG_BUILD_LANGUAGE_DIR}, kLanguageFile);
  const std::string dataFolder = [&] {
    const std::string found =
        uicore::firstFolderWith({home.path, installed, QG_BUILD_DATA_DIR}, uicore::kIdleIconFile);
    return found.empty() ? installed : found;
  }();

  EngineState state;
  ProtocolWriter protocol;
  HistoryWriter history;
  platform::LinuxSoundPlayer player;
  platform::LinuxRemoteAccess remoteAccess(options.offlineFile);
  std::optional<DemoRun> demo;
  if (options.demo) demo.emplace(history, protocol, home.path, options);

  DesktopLoop* loop = nullptr;
  SupervisorHooks hooks;
  if (demo) hooks.prepare = [&demo](EngineState&) { return demo->prepare(); };
  hooks.rebuildWindows = [&loop] {
    if (loop != nullptr) loop->rebuildWindows();
  };
  // No usable box at start: the setup window, with the event loop running.
  hooks.noBox = [&loop](EngineState&) { return loop != nullptr && loop->runStartupSetup(); };
  Supervisor supervisor(state, protocol,
                        makeWorkerTable(options, {player, remoteAccess, protocol, history}),
                        std::move(hooks));

  std::vector<std::string> autostartCommand{selfPath()};
  if (home.path != platform::chooseHomeFolder("", environment)) {
    autostartCommand.insert(autostartCommand.end(), {"--home", home.path});
  }
  const auto makeController = [&]() {
    ui::TrayOptions tray;
    tray.dataFolder = dataFolder;
    tray.autostartCommand = autostartCommand;
    tray.autostartPath = platform::autostartPath();
    tray.trayWaitMs = offscreen ? 0 : 30'000;
    tray.openUrl = openUrl;
    tray.reloadLanguage = [&supervisor] { supervisor.reloadLanguage(); };
    tray.version = QStringLiteral(QG_VERSION);
    return std::make_unique<ui::TrayController>(state, supervisor.language(), std::move(tray));
  };
  const auto makeSetup = [&]() {
    ui::SetupDialogs dialogs;
    dialogs.help = [&](QWidget* parent, const QString& anchor) {
      const std::uint8_t letter = state.settings.getByte(setting::kLanguage);
      const std::string page = dataFolder + "/" + uicore::helpPageName(letter);
      if (!QFile::exists(QString::fromStdString(page))) {
        QMessageBox::warning(parent, QStringLiteral("Quillgate"),
                             QString::fromStdString(uicore::missingHelpText(dataFolder, letter)));
        return;
      }
      QUrl url = QUrl::fromLocalFile(QString::fromStdString(page));
      url.setFragment(anchor);
      openUrl(url);
    };
    return std::make_unique<ui::SetupWindow>(state, supervisor.language(), std::move(dialogs));
  };
  // The demo counts the loop's ticks; without it the loop waits for rings.
  std::function<void()> demoTick;
  if (demo) demoTick = [&demo] { demo->tick(); };
  DesktopLoop desktop(supervisor, state, makeController, makeSetup, std::move(demoTick));
  loop = &desktop;

  SupervisorOptions start;
  start.homeFolder = home.path;
  start.resourceFolder = languageFolder;
  if (const StartResult result = supervisor.start(start); result != StartResult::Started) {
    std::string problem = startProblem(result, home.path);
    if (result == StartResult::NoBox && !desktop.noBoxReason().empty()) {
      // The setup window was shown and said why before it was left.
      problem = "no usable mail box in " + home.path + " (" + desktop.noBoxReason() + ")";
    } else if (!problem.empty() && result == StartResult::NoBox && !offscreen) {
      // Started from a menu or at log-in, nobody reads stderr.
      QMessageBox::information(nullptr, QStringLiteral("Quillgate"),
                               QString::fromStdString(problem));
    }
    if (!problem.empty()) std::cerr << kProgram << ": " << problem << "\n";
    loop = nullptr;
    return startStatus(result);
  }
  if (demo) demo->printGuide();
  desktop.start();
  // $QUILLGATE_VIEW names a stored message the viewer shows once the agent
  // runs, as a list window would ask for it (screenshots and tests).
  if (const QByteArray view = qgetenv("QUILLGATE_VIEW"); !view.isEmpty()) {
    writeViewerCommand(state.paths.viewerCommand, view.toStdString());
    if (ui::MessageViewer* viewer = desktop.viewer()) viewer->commandWritten();
  }
  const int status = QApplication::exec();
  loop = nullptr;
  if (demo) demo->stop();
  return status;
}
