#include "ui/viewer/message_viewer.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <optional>

#include "ui/toolkit/ui_text.h"
#include "ui/viewer/confined_browser.h"
#include "uicore/text_ids.h"
#include "uicore/viewer_folder.h"
#include "uicore/window_placement.h"

namespace qg::ui {

namespace {

// The header labels: captions at x 5, values behind them, one row every 20
// pixels from y 10.
constexpr std::array<const char*, kViewerFieldCount> kCaptions{"From:", "To:", "Subject:", "Date:"};
constexpr std::array<int, kViewerFieldCount> kValueX{50, 28, 60, 45};
constexpr int kLabelTop = 10;
constexpr int kLabelStep = 20;
constexpr int kCaptionX = 5;
constexpr int kCaptionPixels = 16;
constexpr int kValuePixels = 19;
constexpr int kLabelHeight = kLabelStep;
// The labels' face: a compact serif, so that a 19-pixel line fits its row
// (fontconfig picks the nearest the desktop has).
constexpr const char* kLabelFamily = "Times New Roman";

// The view buttons along the bottom, the page between labels and buttons.
constexpr int kButtonWidth = 165;
constexpr int kButtonHeight = 20;
constexpr int kButtonLeft = 5;
constexpr int kButtonFromBottom = 27;
constexpr int kPageSide = 5;
constexpr int kPageTop = 85;
constexpr int kPageBottom = 30;

constexpr std::array<std::uint32_t, kViewerViewCount> kButtonTexts{
    uicore::text::kViewerSource, uicore::text::kViewerText, uicore::text::kViewerHtml,
    uicore::text::kViewerAttachments};

// A font of the labels' face whose line is at most pixels high (the labels'
// heights are line heights; a font's pixel size is its em, which is smaller).
QFont labelFont(const QFont& base, int pixels, QFont::Weight weight, bool italic) {
  QFont font = base;
  font.setFamily(QString::fromLatin1(kLabelFamily));
  font.setWeight(weight);
  font.setItalic(italic);
  for (int size = pixels; size > 1; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).height() <= pixels) break;
  }
  return font;
}

QString nativePath(const std::string& bytes) {
  return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// Reads the message, builds its pages and writes them into folder, on the
// builder's thread. A request that is no longer the newest is not built.
ViewerBuild buildPages(int generation, const std::string& path, const std::string& folder,
                       const std::atomic<int>& latest, const std::shared_ptr<PageGate>& gate,
                       QThread* owner) {
  ViewerBuild build;
  build.generation = generation;
  if (latest.load() != generation) return build;  // kStale
  const std::optional<ViewerMessage> message = readViewerMessage(path);
  if (!message) {
    build.outcome = ViewerBuild::Outcome::kUnreadable;
    return build;
  }
  const ViewerPages pages = buildViewerPages(message->bytes, message->beyondLimit);
  if (latest.load() != generation) return build;
  if (!writeViewerPages(folder, pages, build.error)) {
    build.outcome = ViewerBuild::Outcome::kNotWritten;
    return build;
  }
  build.outcome = ViewerBuild::Outcome::kWritten;
  build.available = pages.available;
  build.fields = pages.fields;
  build.first = firstViewerView(pages);
  build.document = buildPageDocument(gate, QString::fromLatin1(viewerPageName(build.first)), owner);
  return build;
}

}  // namespace

MessageViewer::MessageViewer(PathBlock& paths, const LanguageTable& language, QWidget* parent)
    : QWidget(parent, Qt::Window), paths_(paths), language_(language) {
  builder_.setMaxThreadCount(1);  // one build at a time writes the folder
  setMinimumSize(kDefaultWidth, kDefaultHeight);

  const QFont captionFont = labelFont(font(), kCaptionPixels, QFont::Normal, true);
  const QFont valueFont = labelFont(font(), kValuePixels, QFont::ExtraBold, false);
  for (int i = 0; i < kViewerFieldCount; ++i) {
    captions_[i] = new QLabel(QString::fromLatin1(kCaptions[i]), this);
    captions_[i]->setFont(captionFont);
    captions_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    values_[i] = new QLabel(this);
    values_[i]->setFont(valueFont);
    values_[i]->setTextFormat(Qt::PlainText);
    values_[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  for (int i = 0; i < kViewerViewCount; ++i) {
    buttons_[i] = new QPushButton(this);
    buttons_[i]->setCheckable(true);
    buttons_[i]->setEnabled(false);
    connect(buttons_[i], &QPushButton::clicked, this,
            [this, i] { showView(static_cast<ViewerView>(i)); });
  }
  gate_ = std::make_shared<PageGate>(nativePath(viewerFolderPath(paths_.programDir)));
  browser_ = new ConfinedBrowser(gate_, this);
  // A row's line may reach into the page's top edge: the labels stay on top.
  for (int i = 0; i < kViewerFieldCount; ++i) {
    captions_[i]->raise();
    values_[i]->raise();
  }
  relabel();

  // The stored corner with the default size, pulled onto the screen, and
  // written back.
  const QRect area = QGuiApplication::primaryScreen() != nullptr
                         ? QGuiApplication::primaryScreen()->availableGeometry()
                         : QRect(0, 0, kDefaultWidth, kDefaultHeight);
  const std::string placeFile = paths_.programDir + "/" + std::string(kPlaceFile);
  const uicore::WindowPlace place = uicore::openingPlace(
      placeFile, kDefaultWidth, kDefaultHeight, {area.x(), area.y(), area.width(), area.height()});
  setGeometry(place.left, place.top, place.width, place.height);
  uicore::writeWindowPlace(placeFile, place);
  placed_ = true;
  layOut();

  connect(&timer_, &QTimer::timeout, this, &MessageViewer::poll);
  timer_.start(kPollMs);
}

MessageViewer::~MessageViewer() {
  builder_.clear();
  builder_.waitForDone();
}

void MessageViewer::poll() {
  if (quit_) return;
  switch (poller_.tick(paths_.viewerCommand)) {
    case ViewerAction::kNone:
      if (poller_.settled(paths_.viewerCommand)) timer_.stop();
      return;
    case ViewerAction::kOpen:
      open(poller_.path());
      return;
    case ViewerAction::kRelabel:
      relabel();
      return;
    case ViewerAction::kHide:
      hide();
      return;
    case ViewerAction::kQuit:
      // The mailbox already reads "_END_"; the owner deletes the window.
      quit_ = true;
      timer_.stop();
      ++generation_;
      latest_->store(generation_);
      builder_.clear();
      hide();
      browser_->showNothing();
      return;
  }
}

void MessageViewer::commandWritten() {
  // Not a poll of its own: the ticks keep their pace for the open delay.
  if (!quit_ && !timer_.isActive()) timer_.start(kPollMs);
}

void MessageViewer::open(const std::string& path) {
  const int generation = ++generation_;
  latest_->store(generation);
  const std::string folder = viewerFolderPath(paths_.programDir);
  // The folder is rewritten: no view of the old pages until the new ones are there.
  for (QPushButton* button : buttons_) button->setEnabled(false);
  QThread* owner = thread();
  builder_.start([this, generation, path, folder, latest = latest_, gate = gate_, owner] {
    ViewerBuild build = buildPages(generation, path, folder, *latest, gate, owner);
    QMetaObject::invokeMethod(
        this, [this, build = std::move(build)] { takeBuild(build); }, Qt::QueuedConnection);
  });
}

void MessageViewer::takeBuild(const ViewerBuild& build) {
  if (quit_ || build.generation != generation_) return;  // a newer request came
  switch (build.outcome) {
    case ViewerBuild::Outcome::kStale:
    case ViewerBuild::Outcome::kUnreadable:
      updateButtons();
      return;
    case ViewerBuild::Outcome::kNotWritten: {
      available_ = {};
      updateButtons();
      auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quillgate"),
                                  nativePath(build.error), QMessageBox::Ok, this);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
      return;
    }
    case ViewerBuild::Outcome::kWritten:
      break;
  }
  available_ = build.available;
  for (int i = 0; i < kViewerFieldCount; ++i) {
    const std::string& value = build.fields[i];
    values_[i]->setText(fromWindows1251(
        std::string_view(value).substr(0, std::min(value.size(), kViewerLabelRoom[i]))));
  }
  current_ = build.first;
  updateButtons();
  browser_->showDocument(build.document);
  // Shown when hidden, never raised: a list window sends every selection
  // here and keeps its place above.
  if (!isVisible()) show();
  emit pageShown();
  emit pagesShown();
}

void MessageViewer::showView(ViewerView view) {
  const int index = static_cast<int>(view);
  if (!available_[index]) return;
  current_ = view;
  updateButtons();
  // Parsed on the builder's thread like the first page; a newer open or view
  // drops this one.
  const int generation = ++generation_;
  latest_->store(generation);
  QThread* owner = thread();
  builder_.start([this, generation, view, latest = latest_, gate = gate_, owner] {
    if (latest->load() != generation) return;
    std::shared_ptr<QTextDocument> document =
        buildPageDocument(gate, QString::fromLatin1(viewerPageName(view)), owner);
    QMetaObject::invokeMethod(
        this,
        [this, generation, document = std::move(document)] {
          if (quit_ || generation != generation_) return;
          browser_->showDocument(document);
          emit pageShown();
        },
        Qt::QueuedConnection);
  });
}

void MessageViewer::updateButtons() {
  for (int i = 0; i < kViewerViewCount; ++i) {
    buttons_[i]->setEnabled(available_[i]);
    buttons_[i]->setChecked(available_[i] && i == static_cast<int>(current_));
  }
}

void MessageViewer::relabel() {
  setWindowTitle(languageText(language_, uicore::text::kViewerTitle));
  for (int i = 0; i < kViewerViewCount; ++i) {
    buttons_[i]->setText(languageText(language_, kButtonTexts[i]));
  }
}

void MessageViewer::layOut() {
  const int w = width();
  const int h = height();
  for (int i = 0; i < kViewerFieldCount; ++i) {
    const int top = kLabelTop + i * kLabelStep;
    captions_[i]->setGeometry(kCaptionX, top, captions_[i]->sizeHint().width(), kLabelHeight);
    values_[i]->setGeometry(kValueX[i], top, std::max(0, w - kValueX[i] - kPageSide), kLabelHeight);
  }
  for (int i = 0; i < kViewerViewCount; ++i) {
    buttons_[i]->setGeometry(kButtonLeft + i * kButtonWidth, h - kButtonFromBottom, kButtonWidth,
                             kButtonHeight);
  }
  browser_->setGeometry(kPageSide, kPageTop, std::max(0, w - 2 * kPageSide),
                        std::max(0, h - kPageTop - kPageBottom));
}

void MessageViewer::savePlace() {
  // A Wayland client does not know where its window is.
  if (!placed_ || QGuiApplication::platformName() == QStringLiteral("wayland")) return;
  const QRect rect = geometry();
  uicore::writeWindowPlace(paths_.programDir + "/" + std::string(kPlaceFile),
                           {rect.x(), rect.y(), rect.width(), rect.height()});
}

void MessageViewer::closeEvent(QCloseEvent* event) {
  writeViewerCommand(paths_.viewerCommand, kViewerIdle);
  commandWritten();
  hide();
  event->accept();
}

void MessageViewer::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  savePlace();
}

void MessageViewer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
  savePlace();
}

}  // namespace qg::ui
