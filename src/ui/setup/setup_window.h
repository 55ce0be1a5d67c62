// The setup window ("\"Quillgate\" Setup"): two tab rows over the box page,
// the profile page and the four list pages. Opened by the desktop loop while
// the workers are stopped (a non-modal window on the GUI thread; flag 90 is up
// while it is open). Its rectangle, tabs and list states live in set.log
// (uicore/setup_state). Closing asks for each page with unsaved changes, and
// refuses to leave without a usable box unless the user confirms, saying why.
#pragma once

#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QWidget>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/language_table.h"
#include "ui/setup/setup_dialogs.h"
#include "uicore/setup_state.h"

namespace qg::ui {

class BoxPage;
class ProfilePage;
class ListPage;

class SetupWindow : public QWidget {
  Q_OBJECT
 public:
  // state's paths and settings are used while the window lives.
  SetupWindow(EngineState& state, const LanguageTable& language, SetupDialogs dialogs = {},
              QWidget* parent = nullptr);
  ~SetupWindow() override;

  // Creates a box for address at opening (the pending box address).
  void addPendingBox(const std::string& address);
  // Closes without questions and without saving pages (the program leaves).
  void closeDiscarding();
  // Why no box is usable ("" when one is): the window's exit reason.
  std::string noValidBoxReason() const;

  BoxPage* boxPage() const { return boxPage_; }
  ProfilePage* profilePage() const { return profilePage_; }
  ListPage* listPage(int k) const { return listPages_.at(static_cast<std::size_t>(k)); }
  QTabBar* upperTabs() const { return upper_; }
  QTabBar* lowerTabs() const { return lower_; }
  QPushButton* helpButton() const { return help_; }
  // The help section of the page shown: boxes, profiles (rules while rule
  // editing is on) or lists.
  QString helpAnchor() const;
  // The display state as the window would store it now.
  uicore::SetupState currentState() const;

 signals:
  // The window was closed (after its questions); it deletes itself later.
  void finished();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QString text(std::uint32_t number) const;
  void storeState();
  bool offerSaves();
  void profileNamesChanged();

  EngineState& state_;
  const LanguageTable& language_;
  SetupDialogs dialogs_;
  QTabBar* upper_ = nullptr;
  QTabBar* lower_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QStackedWidget* lists_ = nullptr;
  QPushButton* help_ = nullptr;
  BoxPage* boxPage_ = nullptr;
  ProfilePage* profilePage_ = nullptr;
  std::vector<ListPage*> listPages_;
  bool discarding_ = false;
  bool finished_ = false;
};

}  // namespace qg::ui
