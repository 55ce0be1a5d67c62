/*
 * Tests the tray controller on the offscreen platform, where there is no system tray, so the
 * controller shows its fallback window instead. The fixture builds temporary home, data and config
 * folders and saves default English settings. Its option callbacks record opened URLs and count
 * language reloads rather than acting on them. Each test writes box records and files first, then
 * builds a controller. It drives the controller through runCommand, refresh, engineChanged or
 * widget clicks, and then checks the shared EngineState flags, the saved files and which windows
 * are visible.
 */
#include "ui/main/tray_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "engine/mail_store.h"
#include "engine/record_file.h"
#include "engine/settings_defaults.h"
#include "ui/main/counts_panel.h"
#include "ui/main/fallback_window.h"
#include "ui/toolkit/popup_panel.h"
#include "uicore/text_ids.h"
#include "unit/test_folder.h"

namespace qg::ui {
namespace {

// Creates any missing parent folders and writes one byte, so the file exists with non-empty
// content; the tests use it for a waiting message and for the help page.
void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

// A home with boxes named after their numbers and settings in English.
class TrayControllerTest : public ::testing::Test {
 protected:
  TrayControllerTest() {
    // The program and store folders both point at home, so the settings saved here are the file
    // the language test later reads back from home.
    state.paths.setProgramDir(home.root());
    state.paths.setStoreDir(home.root());
    state.attachSettings();
    fillDefaultSettings(state.settings, home.root(), kAssumedScreen);
    EXPECT_TRUE(state.settings.save());
    options.dataFolder = data.root();
    options.autostartPath = config.path("autostart/Quillgate.desktop");
    options.autostartCommand = {"/usr/bin/quillgate"};
    options.trayWaitMs = 0;
    // Records the URL and reports success, so the help test can see which page would open without
    // a browser starting.
    options.openUrl = [this](const QUrl& url) {
      opened.push_back(url);
      return true;
    };
    options.reloadLanguage = [this] { ++reloads; };
  }
  void addBox(int number) {
    RecordFile record;
    record.setDirectory(boxDirectory(home.root(), number));
    record.setName(kBoxRecordName);
    // The box folder is created before the record is saved into it.
    std::filesystem::create_directories(boxDirectory(home.root(), number));
    record.setText("box" + std::to_string(number), 15);
    ASSERT_TRUE(record.save());
  }
  std::unique_ptr<TrayController> controller() {
    return std::make_unique<TrayController>(state, language, options);
  }
  // The stand-in window's command buttons by their command number.
  static QPushButton* button(FallbackWindow* window, int command) {
    // Buttons are matched by their "command" property and not by their text, because the text is
    // the box name.
    for (QPushButton* candidate : window->findChildren<QPushButton*>()) {
      if (candidate->property("command").toInt() == command) return candidate;
    }
    return nullptr;
  }

  TestFolder home;
  TestFolder data;
  TestFolder config;
  EngineState state;
  LanguageTable language;
  TrayOptions options;
  std::vector<QUrl> opened;
  int reloads = 0;
};

TEST_F(TrayControllerTest, WithoutATrayTheWindowCarriesTheCommandsAndTheCounts) {
  addBox(1);
  addBox(2);
  // One file in box 2's IN folder is what makes the waiting count 1 and the state MailWaiting.
  touch(boxDirectory(home.root(), 2) + "/IN/00000001.msg");
  auto tray = controller();
  FallbackWindow* window = tray->fallbackWindow();
  ASSERT_NE(window, nullptr);  // offscreen has no system tray
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(tray->trayState(), uicore::TrayState::MailWaiting);
  EXPECT_TRUE(state.mailWaiting.load());
  EXPECT_EQ(tray->counts().waiting, 1);
  EXPECT_TRUE(window->countsLabel()->text().contains(QStringLiteral(" 1")));
  // Box buttons are numbered from kFirstBox, so the second box added is kFirstBox + 1.
  ASSERT_NE(button(window, uicore::command::kFirstBox + 1), nullptr);
  EXPECT_EQ(button(window, uicore::command::kFirstBox + 1)->text(), QStringLiteral("box2"));

  // A fetching box together with waiting mail gives the combined FetchingMailWaiting state once
  // refresh() runs.
  state.flags.set(flag::kFetcherBox, 3);
  tray->refresh();
  EXPECT_EQ(tray->trayState(), uicore::TrayState::FetchingMailWaiting);

  button(window, uicore::command::kFirstBox + 1)->click();
  // Without processing events the queued click would not have run yet, and kCheckNow would still
  // be unset.
  QApplication::processEvents();  // the click is queued
  EXPECT_EQ(state.flags.get(flag::kCheckNow), 3);
}

// The idle tray refreshes once for 23 refreshes; a fetch that begins or
// ends paces the arrow at once.
TEST_F(TrayControllerTest, OnlyTheMovingArrowRefreshesEveryTick) {
  addBox(1);
  auto tray = controller();
  // While idle the timer fires once per scan, that is kRefreshMs times kRefreshesPerScan; only the
  // Fetching state drops it to kRefreshMs. engineChanged() applies the change at once rather than
  // at the next tick.
  constexpr int kIdleMs =
      TrayController::kRefreshMs * uicore::MailWaitingSchedule::kRefreshesPerScan;
  EXPECT_EQ(tray->refreshIntervalMs(), kIdleMs);
  state.flags.set(flag::kFetcherBox, 1);
  tray->engineChanged();
  EXPECT_EQ(tray->trayState(), uicore::TrayState::Fetching);
  EXPECT_EQ(tray->refreshIntervalMs(), TrayController::kRefreshMs);
  state.flags.set(flag::kFetcherBox, 0);
  tray->engineChanged();
  EXPECT_EQ(tray->trayState(), uicore::TrayState::Idle);
  EXPECT_EQ(tray->refreshIntervalMs(), kIdleMs);
}

TEST_F(TrayControllerTest, OneBoxHasNoBoxSubmenuAndNoBoxIgnoresTheClicks) {
  addBox(4);
  auto one = controller();
  int submenus = 0;
  // Counts the actions that open a submenu.
  for (QAction* action : one->menu()->actions()) submenus += action->menu() != nullptr ? 1 : 0;
  EXPECT_EQ(submenus, 1);  // the language submenu only
  // The first controller is destroyed before the box folder is removed and a second one is built,
  // so the second sees no boxes at all.
  one.reset();
  std::filesystem::remove_all(boxDirectory(home.root(), 4));
  auto none = controller();
  EXPECT_TRUE(none->boxes().empty());
  EXPECT_TRUE(none->menu()->actions().isEmpty());
}

TEST_F(TrayControllerTest, LanguageSwitchSavesAndAsksForARebuildOnlyWhenTheLetterChanges) {
  addBox(1);
  // A status byte is set before switching, to check that saving the language keeps it at
  // kStatusFieldBase + 3 in the file.
  state.paths.statusBytes.set(3, 33);
  auto tray = controller();
  // English is already the setting, so this must neither raise kLanguageChanged nor reload.
  tray->runCommand(uicore::command::kEnglish);
  EXPECT_EQ(state.flags.get(flag::kLanguageChanged), 0);
  EXPECT_EQ(reloads, 0);
  tray->runCommand(uicore::command::kRussian);
  EXPECT_EQ(state.flags.get(flag::kLanguageChanged), 1);
  EXPECT_EQ(reloads, 1);
  EXPECT_FALSE(tray->fallbackWindow()->isVisible());
  RecordFile saved;
  saved.setDirectory(home.root());
  saved.setName(kSettingsFile);
  ASSERT_TRUE(saved.load());
  EXPECT_EQ(saved.getByte(setting::kLanguage), 'r');
  EXPECT_EQ(saved.getByte(kStatusFieldBase + 3), 33);
}

TEST_F(TrayControllerTest, ADamagedSettingsFileGivesAMessageAndNoRebuild) {
  addBox(1);
  auto tray = controller();
  // Overwriting set.log with junk makes the language save fail; the test expects a message box and
  // kLanguageChanged left at 0.
  std::ofstream(home.path("set.log"), std::ios::trunc) << "damaged";
  tray->runCommand(uicore::command::kUkrainian);
  EXPECT_EQ(state.flags.get(flag::kLanguageChanged), 0);
  // Lets the message box show before the top-level windows are searched.
  QApplication::processEvents();
  bool shown = false;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      shown = true;
      box->close();
    }
  }
  EXPECT_TRUE(shown);
}

TEST_F(TrayControllerTest, HelpOpensThePageOfTheLanguageOrSaysWhereItWasLookedFor) {
  addBox(1);
  auto tray = controller();
  // No help page exists yet, so nothing opens and a warning box names where the page was looked
  // for.
  tray->runCommand(uicore::command::kHelp);
  EXPECT_TRUE(opened.empty());
  QMessageBox* missing = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
      missing = box;
    }
  }
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->windowTitle(), QStringLiteral("Quillgate"));
  EXPECT_EQ(missing->icon(), QMessageBox::Warning);
  EXPECT_TRUE(missing->text().startsWith(
      QStringLiteral("  File not exist.\nInformation about the programme can be found: ")));
  missing->close();

  // The page goes under help/en because the settings are English; once it exists, help opens it as
  // a local file URL.
  touch(data.path("help/en/index.html"));
  tray->runCommand(uicore::command::kHelp);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].toLocalFile().endsWith(QStringLiteral("help/en/index.html")));
}

TEST_F(TrayControllerTest, AutostartToggleWritesAndRemovesTheEntry) {
  addBox(1);
  auto tray = controller();
  // The first toggle writes the entry at autostartPath and marks the menu item checked; the second
  // toggle removes the file.
  tray->runCommand(uicore::command::kAutostart);
  EXPECT_TRUE(std::filesystem::exists(options.autostartPath));
  bool checked = false;
  for (const uicore::MenuItem& item : tray->menuModel()) {
    if (item.command == uicore::command::kAutostart) checked = item.checked;
  }
  EXPECT_TRUE(checked);
  tray->runCommand(uicore::command::kAutostart);
  EXPECT_FALSE(std::filesystem::exists(options.autostartPath));
}

TEST_F(TrayControllerTest, ExitAndSettingsHideTheWindowAndSetTheirFlags) {
  addBox(1);
  auto tray = controller();
  // kEngineRunning is set first, so that Exit visibly clears it.
  state.flags.set(flag::kEngineRunning, 1);
  tray->runCommand(uicore::command::kSettings);
  EXPECT_EQ(state.flags.get(flag::kOpenWizard), 1);
  EXPECT_FALSE(tray->fallbackWindow()->isVisible());
  // showTray() makes the fallback window visible again after Settings hid it.
  tray->showTray();
  EXPECT_TRUE(tray->fallbackWindow()->isVisible());
  tray->runCommand(uicore::command::kExit);
  EXPECT_EQ(state.flags.get(flag::kEngineRunning), 0);
  EXPECT_FALSE(tray->fallbackWindow()->isVisible());
}

TEST_F(TrayControllerTest, AboutPanelIsCentredAndAClickHidesIt) {
  addBox(1);
  auto tray = controller();
  tray->runCommand(uicore::command::kAbout);
  PopupPanel* about = tray->aboutPanel();
  ASSERT_TRUE(about->isVisible());
  EXPECT_EQ(about->size(), QSize(580, 180));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A one-pixel tolerance allows for rounding when the panel is centred on the screen's available
  // area.
  EXPECT_LE(std::abs(about->geometry().center().x() - area.center().x()), 1);
  QTest::mouseClick(about, Qt::LeftButton);
  EXPECT_FALSE(about->isVisible());
}

// A count keeps all its digits: the panel once kept the room of its first
// text "   0" and showed 10000 as 1000.
TEST(CountsPanel, ShowsEveryDigitOfALargeCount) {
  LanguageTable language;
  CountsPanel panel(language);
  uicore::MailCounts counts;
  counts.outgoing = 3;
  counts.waiting = 10000;
  counts.held = 123456;
  panel.setCounts(counts);
  // The fourth count was never set and shows its default of 0.
  EXPECT_EQ(panel.values(), (QStringList{QStringLiteral("3"), QStringLiteral("10000"),
                                         QStringLiteral("123456"), QStringLiteral("0")}));
  EXPECT_EQ(panel.size(), QSize(235, 95));
  // At y 20 the panel opens below the pointer, and the test expects y 52.
  panel.openAt(QPoint(100, 20));  // near the top: below the pointer
  EXPECT_EQ(panel.pos(), QPoint(100, 52));
  panel.hide();
  // The tooltip is built from the same counts and must also keep all five digits.
  EXPECT_TRUE(countsToolTip(language, counts).contains(QStringLiteral("10000")));
}

}  // namespace
}  // namespace qg::ui
