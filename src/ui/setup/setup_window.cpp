// The zone table's member "slots" must be parsed before Qt's headers make it
// a macro, so the engine's profile header comes first.
#include "engine/filter_profile.h"

#include "ui/setup/setup_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include "engine/settings_defaults.h"
#include "ui/setup/box_page.h"
#include "ui/setup/list_page.h"
#include "ui/setup/profile_page.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/box_form.h"
#include "uicore/setup_text_ids.h"

namespace qg::ui {

namespace {

namespace t = uicore::text;

// With no primary screen, the assumed screen size at the origin stands in, so readSetupState
// always gets an area to place the stored rectangle in.
uicore::ScreenArea screenArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return {0, 0, kAssumedScreen.width, kAssumedScreen.height};
  const QRect area = screen->availableGeometry();
  return {area.left(), area.top(), area.width(), area.height()};
}

// Order of the list pages: the lower tab index selects the stack page directly, and the k-th page
// takes stored.lists[k], so this must follow the lower tabs' order.
constexpr ListKind kListOrder[] = {ListKind::Addresses, ListKind::Expressions, ListKind::Zones,
                                   ListKind::Domains};

}  // namespace

SetupWindow::SetupWindow(EngineState& state, const LanguageTable& language, SetupDialogs dialogs,
                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      state_(state),
      language_(language),
      dialogs_(completeSetupDialogs(std::move(dialogs))) {
  setWindowTitle(QStringLiteral("\"Quillgate\" Setup"));
  // The close event does not delete the window, so the object and its pages stay valid after
  // close() and after the finished signal.
  setAttribute(Qt::WA_DeleteOnClose, false);

  // The built-in profiles exist before the first box is saved.
  ensureBuiltinProfiles(state_.paths.listDir);

  upper_ = new QTabBar;
  // Tabs are added in the order of the pages_ stack below (boxes, profiles, lists), because a tab
  // index is passed straight to setCurrentIndex.
  for (const std::uint32_t number : {t::kTabBoxes, t::kTabProfiles, t::kTabLists}) {
    upper_->addTab(text(number));
  }
  lower_ = new QTabBar;
  for (const std::uint32_t number :
       {t::kTabAddresses, t::kTabExpressions, t::kTabZones, t::kTabDomains}) {
    lower_->addTab(text(number));
  }
  boxPage_ = new BoxPage(state_.paths, language_, dialogs_);
  profilePage_ = new ProfilePage(state_.paths, language_, dialogs_);
  lists_ = new QStackedWidget;
  for (const ListKind kind : kListOrder) {
    listPages_.push_back(new ListPage(kind, state_.paths, language_, dialogs_));
    lists_->addWidget(listPages_.back());
  }
  auto* listsPage = new QWidget;
  auto* listsLayout = new QVBoxLayout(listsPage);
  listsLayout->setContentsMargins(0, 0, 0, 0);
  listsLayout->addWidget(lower_);
  listsLayout->addWidget(lists_);

  pages_ = new QStackedWidget;
  pages_->addWidget(boxPage_);
  pages_->addWidget(profilePage_);
  pages_->addWidget(listsPage);
  help_ = new QPushButton(text(t::kHelp));
  help_->setToolTip(text(t::kEditorHintLast));
  // Button and F1 both ask helpAnchor at the moment of the press, so the section follows the tab
  // shown and the rule-editing box.
  connect(help_, &QPushButton::clicked, this, [this] { dialogs_.help(this, helpAnchor()); });
  new QShortcut(QKeySequence(Qt::Key_F1), this, [this] { dialogs_.help(this, helpAnchor()); });
  auto* top = new QHBoxLayout;
  top->addWidget(upper_, 1);
  top->addWidget(help_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(pages_);

  // Ctrl+W goes through close(), so closeEvent still stores the state and asks its questions.
  new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this, [this] { close(); });
  connect(upper_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
  connect(lower_, &QTabBar::currentChanged, lists_, &QStackedWidget::setCurrentIndex);
  // Saves, renames and deletions on the profile page push fresh names into the box page's profile
  // choice.
  connect(profilePage_, &ProfilePage::profilesChanged, this, &SetupWindow::profileNamesChanged);

  const uicore::SetupState stored = uicore::readSetupState(state_.settings, screenArea());
  setGeometry(stored.place.left, stored.place.top, stored.place.width, stored.place.height);
  // Tab bar and stack are both set: when the stored index equals the current one, currentChanged
  // is not emitted and the stack would not follow.
  upper_->setCurrentIndex(stored.upperTab);
  pages_->setCurrentIndex(stored.upperTab);
  lower_->setCurrentIndex(stored.lowerTab);
  lists_->setCurrentIndex(stored.lowerTab);
  // The profile list is filled before its names are passed to the box page, since profileNames
  // reads that list.
  profilePage_->reload(stored.profiles.row);
  boxPage_->setProfileNames(profilePage_->profileNames());
  boxPage_->setListState(stored.boxes);
  // stored.lists is indexed in kListOrder, the same order listPages_ was built in.
  for (std::size_t k = 0; k < listPages_.size(); ++k) listPages_[k]->setState(stored.lists[k]);
}

SetupWindow::~SetupWindow() = default;

QString SetupWindow::text(std::uint32_t number) const {
  return languageText(language_, number);
}

QString SetupWindow::helpAnchor() const {
  switch (upper_->currentIndex()) {
    case 0:
      return QStringLiteral("setup-boxes");
    case 1:
      return profilePage_->ruleEditingBox()->isChecked() ? QStringLiteral("setup-rules")
                                                         : QStringLiteral("setup-profiles");
    default:
      return QStringLiteral("setup-lists");
  }
}

void SetupWindow::addPendingBox(const std::string& address) {
  // An empty address does nothing; otherwise the new box is shown by switching to the box tab.
  if (address.empty()) return;
  boxPage_->newBox(address);
  upper_->setCurrentIndex(0);
}

void SetupWindow::profileNamesChanged() {
  boxPage_->setProfileNames(profilePage_->profileNames());
  // Renames and blanks reach the boxes' field 8: show them.
  if (!boxPage_->hasChanges()) boxPage_->reload(boxPage_->list()->currentRow());
}

uicore::SetupState SetupWindow::currentState() const {
  uicore::SetupState current;
  const QRect frame = geometry();
  current.place = {frame.left(), frame.top(), frame.width(), frame.height()};
  current.upperTab = upper_->currentIndex();
  current.lowerTab = lower_->currentIndex();
  current.boxes = boxPage_->listState();
  current.profiles = profilePage_->listState();
  for (std::size_t k = 0; k < listPages_.size(); ++k) current.lists[k] = listPages_[k]->state();
  return current;
}

void SetupWindow::storeState() {
  uicore::writeSetupState(state_.settings, currentState());
  // The settings are written to disk at once, not only when the program ends.
  state_.settings.save();
}

// Pages are asked in order: boxes, profiles, then each list; the first refusal stops the round, so
// later pages are not asked and the close is cancelled.
bool SetupWindow::offerSaves() {
  if (!boxPage_->offerSave()) return false;
  if (!profilePage_->offerSave()) return false;
  for (ListPage* page : listPages_) {
    if (!page->offerSave()) return false;
  }
  return true;
}

std::string SetupWindow::noValidBoxReason() const {
  return uicore::noValidBoxReason(state_.paths.storeDir);
}

void SetupWindow::closeDiscarding() {
  // Set before closing so that closeEvent skips the save questions and the no-usable-box check.
  discarding_ = true;
  // A question or notice still open would keep its own event loop, and
  // with it the program, waiting: it goes first.
  for (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr;
       modal = QApplication::activeModalWidget()) {
    modal->close();
    QCoreApplication::processEvents();
    // If a modal widget refuses to close, the loop stops rather than retrying it forever.
    if (modal == QApplication::activeModalWidget()) break;
  }
  close();
}

void SetupWindow::closeEvent(QCloseEvent* event) {
  // Once a close was accepted, later close events return at once, so the state is not stored and
  // finished is not emitted a second time.
  if (finished_) return;
  // The state is stored before any question, so even a cancelled close keeps the current
  // rectangle, tabs and list states.
  storeState();
  if (!discarding_) {
    if (!offerSaves()) {
      event->ignore();
      return;
    }
    const std::string reason = noValidBoxReason();
    // A non-empty reason means no usable box; answering No keeps the window open.
    if (!reason.empty() &&
        !dialogs_.ask(this, fillText(text(t::kNoValidBoxLeave), QString::fromStdString(reason)),
                      QMessageBox::Warning)) {
      event->ignore();
      return;
    }
  }
  // finished is emitted only after the event is accepted, so receivers see a window that has
  // closed.
  finished_ = true;
  event->accept();
  emit finished();
}

}  // namespace qg::ui
