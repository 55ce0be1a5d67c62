// What the history, protocol, message list, notice and quarantine windows
// share: a tool window placed from its ".set" file (default size, pulled onto
// the screen, written back after every move), hidden when closed, the row
// tones of the record tables, the known-senders buttons, and the viewer
// coupling (a double-click, or a new selection while the viewer shows a
// message, sends the row's file through the viewer command mailbox). GUI
// thread only.
#pragma once

#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>

#include "engine/engine_state.h"
#include "engine/filter_lists.h"
#include "engine/language_table.h"
#include "ui/toolkit/record_table_model.h"
#include "uicore/log_views.h"

namespace qg::ui {

class ListWindow : public QWidget {
  Q_OBJECT
 public:
  // state and language outlive the window.
  ListWindow(EngineState& state, const LanguageTable& language, std::string placeFile,
             QSize defaultSize, Qt::WindowFlags flags, QWidget* parent = nullptr);

  // Places the window from its ".set" file (call once the layout is built).
  void place();

 signals:
  // The help key (F1) was pressed in the window.
  void helpRequested();
  // A path was written into the viewer's mailbox.
  void viewerAsked();

 protected:
  // The language letter for dates ("e", "u" or "r").
  char letter() const;
  QString text(std::uint32_t number) const;
  // Asks the viewer to show the file at path (when it exists).
  void sendToViewer(const std::string& path);
  // A new selection while the viewer shows a message.
  void selectionToViewer(const std::string& path);
  // The colours of a row from its tones (the strong one for selected rows
  // is the view's own selection colour).
  static RowColours toneColours(const std::optional<uicore::RowTone>& tone);

  // The three known-senders buttons: remove (text 190), add white and add
  // black (text 191, green and red).
  struct SenderButtonSet {
    QPushButton* remove = nullptr;
    QPushButton* addWhite = nullptr;
    QPushButton* addBlack = nullptr;
  };
  SenderButtonSet makeSenderButtons();
  // Enables and colours them for address (Windows-1251); reads the known
  // senders with one non-blocking try (a busy file leaves them as they are).
  void updateSenderButtons(const SenderButtonSet& buttons, const std::string& address,
                           bool applicable);
  // The buttons' actions on address; a refusal (an address too long for an
  // entry, a damaged list) is shown in a message box.
  void addSender(const std::string& address, std::uint8_t colour);
  void removeSender(const std::string& address);

  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // The window is dragged by its body (the notice window has no caption).
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

  // True while the engine runs (the notice and quarantine windows read
  // their lists only then; the setup wizard disables them).
  bool enabledByEngine() const;

  EngineState& state_;
  PathBlock& paths_;
  const LanguageTable& language_;

 private:
  std::string placeFile_;
  QSize defaultSize_;
  bool placed_ = false;
  std::optional<QPoint> dragOffset_;  // cursor position inside the window while dragging
};

}  // namespace qg::ui
