/*
 * Implements the base that the tool windows share. The constructor fixes the size and ties F1 to
 * helpRequested. place() takes an opening position from the window's ".set" file, kept within the
 * primary screen's free area, moves there and writes it back; only after that does moveEvent
 * record later moves. Viewer requests go through the viewer command mailbox. The known-senders
 * buttons are set from one non-blocking read of the scrambled list, and failed list edits are
 * reported in a message box.
 */
#include "ui/lists/list_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QShortcut>

#include "engine/file_primitives.h"
#include "engine/known_senders.h"
#include "engine/scrambled_file.h"
#include "engine/settings_defaults.h"
#include "ui/toolkit/popup_panel.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/window_placement.h"

namespace qg::ui {

namespace {

// Language text numbers of the known-senders button captions.
constexpr std::uint32_t kRemoveText = 190;
constexpr std::uint32_t kAddText = 191;
// Button fills: green for the white list, red for the black list; the remove button takes one of
// them by the sender's state.
const QColor kGreen(119, 255, 119);
const QColor kRed(255, 119, 119);

QColor rgb(const uicore::Rgb& c) {
  return QColor(c.red, c.green, c.blue);
}

}  // namespace

ListWindow::ListWindow(EngineState& state, const LanguageTable& language, std::string placeFile,
                       QSize defaultSize, Qt::WindowFlags flags, QWidget* parent)
    : QWidget(parent, flags),
      state_(state),
      paths_(state.paths),
      language_(language),
      placeFile_(std::move(placeFile)),
      defaultSize_(defaultSize) {
  // The window cannot be resized, so the width and height that moveEvent writes always equal the
  // default size that place() passes to openingPlace.
  setFixedSize(defaultSize);
  auto* help = new QShortcut(QKeySequence::HelpContents, this);
  connect(help, &QShortcut::activated, this, &ListWindow::helpRequested);
}

void ListWindow::place() {
  // Without a primary screen, the area is taken as the default size at the origin.
  const QRect area = QGuiApplication::primaryScreen() != nullptr
                         ? QGuiApplication::primaryScreen()->availableGeometry()
                         : QRect(QPoint(0, 0), defaultSize_);
  const std::string file = paths_.programDir + "/" + placeFile_;
  const uicore::WindowPlace where =
      uicore::openingPlace(file, defaultSize_.width(), defaultSize_.height(),
                           {area.x(), area.y(), area.width(), area.height()});
  move(where.left, where.top);
  // The pulled-onto-screen place is stored at once; placed_ is set only after this, so moveEvent
  // writes nothing before place() has run.
  uicore::writeWindowPlace(file, where);
  placed_ = true;
}

char ListWindow::letter() const {
  return static_cast<char>(state_.settings.getByte(setting::kLanguage));
}

bool ListWindow::enabledByEngine() const {
  return state_.flags.get(flag::kEngineRunning) != 0 && state_.flags.get(flag::kWizardRunning) == 0;
}

QString ListWindow::text(std::uint32_t number) const {
  return languageText(language_, number);
}

void ListWindow::sendToViewer(const std::string& path) {
  // An empty path or a missing file writes nothing and emits no viewerAsked.
  if (path.empty() || !fileExists(path)) return;
  writeViewerCommand(paths_.viewerCommand, path);
  emit viewerAsked();
}

void ListWindow::selectionToViewer(const std::string& path) {
  // An idle mailbox means the viewer shows no message, so a new selection does not open it;
  // double-clicks call sendToViewer directly.
  if (viewerCommandWord(paths_.viewerCommand) == kViewerIdle) return;
  sendToViewer(path);
}

RowColours ListWindow::toneColours(const std::optional<uicore::RowTone>& tone) {
  RowColours colours;
  // Only the background is set; a row without a tone keeps the view's default colours.
  if (tone) colours.background = rgb(tone->light);
  return colours;
}

ListWindow::SenderButtonSet ListWindow::makeSenderButtons() {
  SenderButtonSet set;
  set.remove = new QPushButton(text(kRemoveText), this);
  set.addWhite = new QPushButton(text(kAddText), this);
  set.addBlack = new QPushButton(text(kAddText), this);
  setButtonColour(set.addWhite, kGreen);
  setButtonColour(set.addBlack, kRed);
  return set;
}

void ListWindow::updateSenderButtons(const SenderButtonSet& buttons, const std::string& address,
                                     bool applicable) {
  std::vector<std::uint8_t> payload;
  // When not applicable, or the address is empty, no read is tried and -1 stands for it; like a
  // failed read, this leaves haveList false, so the buttons are set as for no list instead of
  // being left as they are.
  const int read =
      applicable && !address.empty()
          ? scrambledTryRead(paths_.listDir, std::string(kKnownSendersFile), kListFileKey, payload)
          : -1;
  if (read == 0) return;  // busy: the next selection or tick tries again
  // A payload too short to hold the entry count counts as no list.
  const bool haveList = read == 1 && payload.size() >= kListCountBytes;
  const std::optional<AddressEntry> listed =
      haveList ? findKnownSender(payload, address) : std::nullopt;
  const uicore::SenderButtons state = uicore::senderButtons(address, listed, haveList);
  buttons.remove->setEnabled(state.remove);
  buttons.addWhite->setEnabled(state.add);
  buttons.addBlack->setEnabled(state.add);
  // A button keeps one colour in every state: a disabled "add" must not look
  // as if it could be clicked.
  const QColor off = palette().color(QPalette::Window).darker(115);
  setButtonColour(buttons.addWhite, state.add ? kGreen : off);
  setButtonColour(buttons.addBlack, state.add ? kRed : off);
  switch (state.colour) {
    case uicore::RemoveColour::Green:
      setButtonColour(buttons.remove, kGreen);
      break;
    case uicore::RemoveColour::Red:
      setButtonColour(buttons.remove, kRed);
      break;
    case uicore::RemoveColour::Window:
      setButtonColour(buttons.remove, off);
      break;
  }
}

void ListWindow::addSender(const std::string& address, std::uint8_t colour) {
  AddressEntry entry;
  entry.colour = colour;
  entry.address = address;
  const SenderEditResult result = addKnownSender(paths_.listDir, entry);
  // Adding an address that is already listed counts as success; only other outcomes are shown.
  if (result.outcome != SenderEdit::Added && result.outcome != SenderEdit::AlreadyListed) {
    QMessageBox::warning(this, QStringLiteral("Quillgate"),
                         fromWindows1251(address) + QStringLiteral(" ") +
                             QString::fromUtf8(senderEditProblem(result.outcome)));
  }
}

void ListWindow::removeSender(const std::string& address) {
  const SenderEditResult result = removeKnownSender(paths_.listDir, address);
  // Removing an address that is not listed is likewise silent.
  if (result.outcome != SenderEdit::Removed && result.outcome != SenderEdit::NotListed) {
    QMessageBox::warning(this, QStringLiteral("Quillgate"),
                         fromWindows1251(address) + QStringLiteral(" ") +
                             QString::fromUtf8(senderEditProblem(result.outcome)));
  }
}

void ListWindow::closeEvent(QCloseEvent* event) {
  hide();
  // Ignoring the event keeps the window alive, hidden, so its timers and contents remain for the
  // next show.
  event->ignore();
}

void ListWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The offset of the cursor from the window's corner; keeping it during moves leaves the
    // grabbed point under the cursor.
    dragOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void ListWindow::mouseMoveEvent(QMouseEvent* event) {
  // The offset is set only by a left press; a move without the left button held ends the drag.
  if (dragOffset_ && (event->buttons() & Qt::LeftButton) != 0) {
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
    return;
  }
  dragOffset_.reset();
  QWidget::mouseMoveEvent(event);
}

void ListWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // On Wayland a client's position is not its place on the screen, so nothing is written there.
  if (!placed_ || QGuiApplication::platformName() == QStringLiteral("wayland")) return;
  uicore::writeWindowPlace(paths_.programDir + "/" + placeFile_,
                           {pos().x(), pos().y(), width(), height()});
}

}  // namespace qg::ui
