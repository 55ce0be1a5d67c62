#include "ui/main/tray_controller.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/file_primitives.h"
#include "engine/settings_defaults.h"
#include "platform/autostart.h"
#include "ui/main/counts_panel.h"
#include "ui/main/fallback_window.h"
#include "ui/toolkit/popup_panel.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/language_switch.h"
#include "uicore/resource_files.h"
#include "uicore/text_ids.h"

namespace qg::ui {

namespace {

using uicore::CommandAction;

const QColor kAboutColour(255, 255, 224);
const QSize kAboutSize(580, 180);
// Time between tray checks; it is also the step added to trayWaited_ on each check.
constexpr int kTrayCheckMs = 1000;

// The icon drawing at path, or a plain square of colour when it is missing
// or damaged (the program still shows something to click).
uicore::IconImage loadIcon(const std::string& path, std::uint32_t colour) {
  QFile file(QString::fromStdString(path));
  if (file.open(QIODevice::ReadOnly)) {
    // At most 64 KiB is read, so a longer file is parsed from its start only.
    const QByteArray text = file.read(64 * 1024);
    if (auto icon = uicore::parseIconDrawing(
            std::string_view(text.constData(), static_cast<std::size_t>(text.size())))) {
      return *icon;
    }
  }
  // Fallback: an icon image whose colour layer is filled with the given colour.
  uicore::IconImage icon;
  icon.colour.fill(colour);
  return icon;
}

QIcon iconFromFrame(const uicore::IconFrame& frame) {
  // The frame is read as kIconSide rows of kIconSide 32-bit ARGB pixels, hence the row stride of
  // kIconSide * 4 bytes. This QImage only borrows the frame's buffer, so copy() gives the pixmap
  // pixels of its own.
  const QImage image(reinterpret_cast<const uchar*>(frame.data()), uicore::kIconSide,
                     uicore::kIconSide, uicore::kIconSide * 4, QImage::Format_ARGB32);
  return QIcon(QPixmap::fromImage(image.copy()));
}

}  // namespace

TrayController::TrayController(EngineState& state, const LanguageTable& language,
                               TrayOptions options, QObject* parent)
    : QObject(parent), engine_(state), language_(language), options_(std::move(options)) {
  idleIcon_ = loadIcon(options_.dataFolder + "/" + std::string(uicore::kIdleIconFile), 0xFF3060A0u);
  waitingIcon_ =
      loadIcon(options_.dataFolder + "/" + std::string(uicore::kWaitingIconFile), 0xFF30A060u);
  // A do-nothing opener means openHelp never calls an empty std::function.
  if (!options_.openUrl) options_.openUrl = [](const QUrl&) { return false; };
  // Icon 200 is every window's icon (the message viewer's, the lists').
  QGuiApplication::setWindowIcon(iconFromFrame(uicore::composeIcon(idleIcon_)));

  // The panels have no parent, so the destructor deletes them itself.
  countsPanel_ = new CountsPanel(language_);
  aboutPanel_ = new PopupPanel(PopupPanel::Kind::Tool, kAboutSize, kAboutColour, true);
  aboutPanel_->setWindowTitle(QStringLiteral("Quillgate"));
  auto* about = new QVBoxLayout(aboutPanel_);
  auto* title = new QLabel(QStringLiteral("Quillgate ") + options_.version, aboutPanel_);
  QFont titleFont = title->font();
  titleFont.setPixelSize(28);
  titleFont.setBold(true);
  title->setFont(titleFont);
  title->setAlignment(Qt::AlignCenter);
  auto* summary = new QLabel(languageText(language_, uicore::text::kAboutSummary), aboutPanel_);
  summary->setWordWrap(true);
  summary->setAlignment(Qt::AlignCenter);
  auto* hint = new QLabel(languageText(language_, uicore::text::kAboutHint), aboutPanel_);
  hint->setAlignment(Qt::AlignCenter);
  about->addWidget(title);
  about->addWidget(summary);
  about->addWidget(hint);

  menu_ = std::make_unique<QMenu>();
  // The check marks are set again whenever the menu opens.
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] { rebuildMenu(); });

  // The single-click action is held back for one double-click interval, so that a double click can
  // cancel it.
  singleClickTimer_.setSingleShot(true);
  singleClickTimer_.setInterval(QApplication::doubleClickInterval());
  // The panel opens at the point taken when the click came, not where the pointer is once the
  // timer fires.
  connect(&singleClickTimer_, &QTimer::timeout, this, [this] { openCountsPanel(clickPoint_); });

  boxes_ = uicore::loadTrayBoxes(engine_.paths.storeDir);
  rebuildMenu();

  connect(&refreshTimer_, &QTimer::timeout, this, &TrayController::refresh);
  connect(&trayCheckTimer_, &QTimer::timeout, this, &TrayController::checkTray);
  // Counts and icon state are in place before the tray icon first shows them.
  refresh();  // starts the refresh timer
  showTray();
}

TrayController::~TrayController() {
  // The icon is hidden before deletion; tray_ goes here, before menu_, its context menu, which the
  // unique_ptr frees only after this body.
  if (tray_ != nullptr) tray_->hide();
  delete tray_;
  delete countsPanel_;
  delete aboutPanel_;
  delete fallback_;
}

std::vector<uicore::MenuItem> TrayController::menuModel() const {
  // The autostart check mark is on only when an entry path is set and that entry exists.
  const bool autostart =
      !options_.autostartPath.empty() && platform::autostartPresent(options_.autostartPath);
  return uicore::buildTrayMenu(boxes_, autostart, engine_.settings.getByte(setting::kLanguage));
}

void TrayController::rebuildMenu() {
  menu_->clear();
  // The menu's window name carries its first text, so a test driving the
  // desktop from outside can tell the menu's language.
  menu_->setWindowTitle(QStringLiteral("Quillgate: ") +
                        languageText(language_, uicore::text::kMenuCheckMail));
  // With no box the menu stays empty, and an empty menu does not open: a
  // click waits for no box that could appear.
  if (boxes_.empty()) return;
  fillMenu(menu_.get(), menuModel());
}

void TrayController::fillMenu(QMenu* menu, const std::vector<uicore::MenuItem>& items) {
  for (const uicore::MenuItem& item : items) {
    const QString text =
        item.textId != 0 ? languageText(language_, item.textId) : fromWindows1251(item.text);
    switch (item.kind) {
      case uicore::MenuItem::Kind::Separator:
        menu->addSeparator();
        break;
      case uicore::MenuItem::Kind::Submenu:
        fillMenu(menu->addMenu(text), item.items);
        break;
      case uicore::MenuItem::Kind::Command: {
        QAction* action = menu->addAction(text);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        const int number = item.command;
        connect(action, &QAction::triggered, this, [this, number] { runCommand(number); });
        break;
      }
    }
  }
}

void TrayController::showTray() {
  hidden_ = false;
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // The tray icon is made once and kept; shownFrame_ is cleared so that updateIcon sends the
    // current picture to the new icon.
    if (tray_ == nullptr) {
      tray_ = new QSystemTrayIcon();
      tray_->setContextMenu(menu_.get());
      connect(tray_, &QSystemTrayIcon::activated, this, &TrayController::activated);
      shownFrame_.reset();
      updateIcon();
    }
    tray_->setToolTip(countsToolTip(language_, counts_));
    tray_->show();
    if (fallback_ != nullptr) fallback_->hide();
    trayCheckTimer_.stop();
    return;
  }
  if (fallback_ != nullptr || trayWaited_ >= options_.trayWaitMs) {
    showFallback();
    return;
  }
  // A desktop panel may come up after an autostarted program: look again.
  trayCheckTimer_.start(kTrayCheckMs);
}

void TrayController::checkTray() {
  trayWaited_ += kTrayCheckMs;
  if (hidden_) return;
  if (QSystemTrayIcon::isSystemTrayAvailable() || trayWaited_ >= options_.trayWaitMs) {
    trayCheckTimer_.stop();
    showTray();
  }
}

void TrayController::showFallback() {
  if (fallback_ == nullptr) {
    fallback_ = new FallbackWindow(*this, language_);
  }
  // Rebuilt on every showing, so its buttons match the current menu model.
  fallback_->rebuild();
  fallback_->setCounts(counts_);
  fallback_->show();
}

void TrayController::hideAll() {
  // hidden_ also makes activated ignore clicks and checkTray do nothing until showTray clears it.
  hidden_ = true;
  trayCheckTimer_.stop();
  singleClickTimer_.stop();
  if (tray_ != nullptr) tray_->hide();
  if (fallback_ != nullptr) fallback_->hide();
  countsPanel_->hide();
  aboutPanel_->hide();
  menu_->hide();
}

void TrayController::reloadBoxes() {
  boxes_ = uicore::loadTrayBoxes(engine_.paths.storeDir);
  // The scan schedule starts afresh for the new box table, and refresh runs at once.
  schedule_ = {};
  rebuildMenu();
  if (fallback_ != nullptr) fallback_->rebuild();
  refresh();
}

void TrayController::refresh() {
  // An idle refresh stands for the refreshes it replaces.
  const int steps = refreshTimer_.interval() / kRefreshMs;
  if (schedule_.refresh(std::max(steps, 1))) {
    mailWaiting_ = uicore::anyMailWaiting(engine_.paths.storeDir, boxes_);
    // The waiting flag is also handed to the engine state through its mailWaiting value.
    engine_.mailWaiting.store(mailWaiting_);
    counts_ = uicore::countMail(engine_.paths.storeDir, boxes_);
    countsPanel_->setCounts(counts_);
    if (tray_ != nullptr) tray_->setToolTip(countsToolTip(language_, counts_));
    if (fallback_ != nullptr) fallback_->setCounts(counts_);
  }
  // The state is derived on every tick, even without a rescan, so a fetch that starts or ends
  // shows at the next tick.
  state_ = uicore::trayState(mailWaiting_, engine_.flags.get(flag::kFetcherBox) != 0);
  updateIcon();
  paceRefreshes();
}

void TrayController::engineChanged() {
  const bool fetching = engine_.flags.get(flag::kFetcherBox) != 0;
  // A refresh is forced only when the fetch flag disagrees with whether the current state moves
  // the arrow.
  if (fetching != uicore::arrowMoves(state_)) refresh();
}

void TrayController::paceRefreshes() {
  const int interval = uicore::arrowMoves(state_)
                           ? kRefreshMs
                           : kRefreshMs * uicore::MailWaitingSchedule::kRefreshesPerScan;
  // start() restarts the countdown, so it is called only when the pace changes or the timer is
  // stopped; otherwise calls from engineChanged would keep pushing the next tick back.
  if (refreshTimer_.interval() != interval || !refreshTimer_.isActive()) {
    refreshTimer_.start(interval);
  }
}

void TrayController::updateIcon() {
  // The animation picks the frame from the state and the two icon images.
  const uicore::IconFrame frame = animation_.frame(state_, idleIcon_, waitingIcon_);
  // Only a changed picture goes to the tray (each is a message to the host).
  if (tray_ == nullptr || (shownFrame_ && *shownFrame_ == frame)) return;
  // shownFrame_ is set only once a tray icon exists, so frames computed before that are not
  // remembered.
  shownFrame_ = frame;
  tray_->setIcon(iconFromFrame(frame));
}

void TrayController::activated(QSystemTrayIcon::ActivationReason reason) {
  // With no boxes the menu is empty, and while hidden the icon takes no clicks.
  if (boxes_.empty() || hidden_) return;
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      // A double click arrives as Trigger then DoubleClick: wait to see.
      clickPoint_ = QCursor::pos();
      singleClickTimer_.start();
      break;
    case QSystemTrayIcon::DoubleClick:
      singleClickTimer_.stop();
      // A double click cancels the pending counts panel and opens the menu at the pointer.
      countsPanel_->hide();
      menu_->popup(QCursor::pos());
      break;
    case QSystemTrayIcon::Context:  // Qt opens the context menu itself
      countsPanel_->hide();
      break;
    default:
      break;
  }
}

void TrayController::openCountsPanel(QPoint at) {
  countsPanel_->setCounts(counts_);
  countsPanel_->openAt(at);
}

void TrayController::runCommand(int command) {
  const uicore::CommandEffect effect =
      uicore::applyTrayCommand(command, boxes_.size(), engine_.flags);
  switch (effect.action) {
    case CommandAction::OpenSettings:
    // Both hand control to the event loop, so every tray surface is hidden.
    case CommandAction::Leave:
      hideAll();
      break;
    case CommandAction::ToggleAutostart:
      toggleAutostart();
      break;
    case CommandAction::OpenHelp:
      openHelp();
      break;
    case CommandAction::ShowAbout:
      showAbout();
      break;
    case CommandAction::SwitchLanguage:
      switchLanguage(effect.letter);
      break;
    case CommandAction::OpenMessageList:
    case CommandAction::OpenHistory:
    case CommandAction::OpenProtocol:
      emit windowRequested(effect.action);
      break;
    case CommandAction::CheckMail:
    case CommandAction::None:
      break;
  }
}

void TrayController::toggleAutostart() {
  const std::string& path = options_.autostartPath;
  // Without an entry path the command does nothing.
  if (path.empty()) return;
  if (platform::autostartPresent(path)) {
    platform::removeAutostart(path);
  } else {
    platform::writeAutostart(path, options_.autostartCommand);
  }
  rebuildMenu();
  if (fallback_ != nullptr) fallback_->rebuild();
}

void TrayController::openHelp() {
  const std::uint8_t letter = engine_.settings.getByte(setting::kLanguage);
  const std::string page = options_.dataFolder + "/" + uicore::helpPageName(letter);
  // A missing page gives a warning, with text built from the data folder and the letter, rather
  // than a dead path handed to openUrl.
  if (!fileExists(page)) {
    message(QString::fromStdString(uicore::missingHelpText(options_.dataFolder, letter)), true);
    return;
  }
  options_.openUrl(QUrl::fromLocalFile(QString::fromStdString(page)));
}

void TrayController::showAbout() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // Centres the panel on the primary screen's free area; with no screen the assumed 1024x768 area
  // has centre (511, 383), which gives (221, 293) for the 580x180 panel.
  aboutPanel_->move(area.center() - QPoint(kAboutSize.width() / 2, kAboutSize.height() / 2));
  aboutPanel_->show();
  aboutPanel_->raise();
}

void TrayController::switchLanguage(std::uint8_t letter) {
  switch (uicore::switchLanguage(engine_, letter)) {
    case uicore::LanguageSwitch::Unchanged:
      // The language stayed the same, so only the menu is rebuilt.
      rebuildMenu();
      break;
    case uicore::LanguageSwitch::Changed:
      // The new table is loaded before the windows are hidden and the flag is raised, so whatever
      // the event loop rebuilds reads the new texts.
      if (options_.reloadLanguage) options_.reloadLanguage();
      hideAll();
      // The event loop rebuilds the windows in the new language.
      engine_.flags.set(flag::kLanguageChanged, 1);
      break;
    case uicore::LanguageSwitch::Failed:
      message(languageText(language_, uicore::text::kSettingsUnsaved), true);
      break;
  }
}

void TrayController::message(const QString& text, bool warning) {
  // Not modal: the event loop keeps running, and the box outlives a rebuild.
  auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information,
                              QStringLiteral("Quillgate"), text, QMessageBox::Ok);
  // The box deletes itself when it is closed, so nothing here keeps a pointer to it.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("quillgateMessage"));
  box->show();
}

}  // namespace qg::ui
