// The message viewer window: one per process, created hidden at start-up and
// driven only through the viewer command mailbox of the path block, which its
// 100 ms timer polls (uicore/viewer_command). A message's pages are built and
// written into TMPWIEV on a worker thread; each request carries a generation
// number and a result that arrives after a newer request is dropped, so the
// window shows the last message asked for and the GUI thread never waits for
// a build. The pages are shown in a ConfinedBrowser that reads nothing but
// the folder's files. GUI thread only (the build job touches only its own
// copies and the folder).
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "engine/engine_state.h"
#include "engine/language_table.h"
#include "uicore/viewer_command.h"
#include "uicore/viewer_pages.h"

namespace qg::ui {

class ConfinedBrowser;
class PageGate;

// What a build job hands back to the window.
struct ViewerBuild {
  enum class Outcome { kWritten, kUnreadable, kNotWritten, kStale };
  int generation = 0;
  Outcome outcome = Outcome::kStale;
  std::string error;  // kNotWritten: why
  std::array<bool, kViewerViewCount> available{};
  std::array<std::string, kViewerFieldCount> fields;  // Windows-1251
  ViewerView first = ViewerView::kSource;
  std::shared_ptr<QTextDocument> document;  // the first view's page, parsed
};

class MessageViewer : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPollMs = 100;
  static constexpr int kDefaultWidth = 680;
  static constexpr int kDefaultHeight = 300;
  // The window's settings file in the program directory.
  static constexpr std::string_view kPlaceFile = "wiev.set";

  // paths and language outlive the window; paths.viewerCommand is its mailbox.
  MessageViewer(PathBlock& paths, const LanguageTable& language, QWidget* parent = nullptr);
  ~MessageViewer() override;

  // One poll of the mailbox, as the timer does. The timer stops once the
  // mailbox has settled (ViewerCommandPoller::settled).
  void poll();
  // The mailbox was written: the timer runs again until it settles.
  void commandWritten();
  // Builds the pages of the stored file at path (raw bytes) off the GUI
  // thread and shows them; a file that cannot be read leaves the window as
  // it is.
  void open(const std::string& path);
  // Shows view's page when it is available: the button at once, the page
  // once it is parsed off the GUI thread (pageShown).
  void showView(ViewerView view);

  // After "QUIT": the timer is stopped and the window hidden; the owner
  // deletes it.
  bool hasQuit() const { return quit_; }
  // The mailbox is looked at every kPollMs (it has not settled).
  bool polling() const { return timer_.isActive(); }
  ViewerView currentView() const { return current_; }
  const ConfinedBrowser* browser() const { return browser_; }
  QPushButton* viewButton(ViewerView view) const { return buttons_[static_cast<int>(view)]; }
  QLabel* valueLabel(ViewerField field) const { return values_[static_cast<int>(field)]; }

 signals:
  // A build's result reached the window and its first page is shown.
  void pagesShown();
  // A page is shown (the first page of a message, or another view).
  void pageShown();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void relabel();
  void layOut();
  void savePlace();
  void takeBuild(const ViewerBuild& build);
  void updateButtons();

  PathBlock& paths_;
  const LanguageTable& language_;
  ViewerCommandPoller poller_;
  QTimer timer_;
  std::array<QLabel*, kViewerFieldCount> captions_{};
  std::array<QLabel*, kViewerFieldCount> values_{};
  std::array<QPushButton*, kViewerViewCount> buttons_{};
  ConfinedBrowser* browser_ = nullptr;
  std::array<bool, kViewerViewCount> available_{};
  ViewerView current_ = ViewerView::kSource;
  bool placed_ = false;  // the opening place is set; moves are the user's
  bool quit_ = false;
  // Every open and every view switch takes the next generation; a result of
  // an older one is dropped.
  int generation_ = 0;
  // The newest generation asked for, read by the build jobs to skip a build
  // that is already stale.
  std::shared_ptr<std::atomic<int>> latest_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<PageGate> gate_;
  // Declared last: destroyed first, waiting for a running job, so no job
  // outlives the members it reports to.
  QThreadPool builder_;
};

}  // namespace qg::ui
