/*
 * Shows the tray menu as a plain window: a note, the counts text and a panel of buttons built from
 * the controller's menu model. rebuild throws the whole button panel away and builds it again, so
 * it can be called whenever the menu's items or check marks change; addItems recurses into
 * sub-menus. Clicks go back to the controller as command numbers.
 */
#include "ui/main/fallback_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/main/counts_panel.h"
#include "ui/main/tray_controller.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/text_ids.h"

namespace qg::ui {

FallbackWindow::FallbackWindow(TrayController& controller, const LanguageTable& language)
    : QWidget(nullptr, Qt::Window), controller_(controller), language_(language) {
  setWindowTitle(QStringLiteral("Quillgate"));
  setObjectName(QStringLiteral("quillgateWindow"));
  layout_ = new QVBoxLayout(this);
  auto* note = new QLabel(languageText(language_, uicore::text::kNoTrayNote), this);
  note->setWordWrap(true);
  layout_->addWidget(note);
  counts_ = new QLabel(this);
  counts_->setObjectName(QStringLiteral("counts"));
  layout_->addWidget(counts_);
}

void FallbackWindow::rebuild() {
  // Deleting the old panel removes all its buttons and groups with it; on the first call commands_
  // is null and the delete does nothing.
  delete commands_;
  commands_ = new QWidget(this);
  auto* layout = new QVBoxLayout(commands_);
  layout->setContentsMargins(0, 0, 0, 0);
  addItems(layout, controller_.menuModel());
  layout_->addWidget(commands_);
}

void FallbackWindow::addItems(QLayout* layout, const std::vector<uicore::MenuItem>& items) {
  for (const uicore::MenuItem& item : items) {
    // Items with a text number are looked up in the language table; the others carry their own
    // Windows-1251 text.
    const QString text =
        item.textId != 0 ? languageText(language_, item.textId) : fromWindows1251(item.text);
    switch (item.kind) {
      case uicore::MenuItem::Kind::Separator: {
        auto* line = new QFrame(commands_);
        line->setFrameShape(QFrame::HLine);
        layout->addWidget(line);
        break;
      }
      case uicore::MenuItem::Kind::Submenu: {
        auto* group = new QGroupBox(text, commands_);
        auto* row = new QHBoxLayout(group);
        // A sub-menu's items go into a horizontal row inside its group box, one nested group per
        // sub-menu level.
        addItems(row, item.items);
        layout->addWidget(group);
        break;
      }
      case uicore::MenuItem::Kind::Command: {
        auto* button = new QPushButton(text, commands_);
        button->setCheckable(item.checkable);
        button->setChecked(item.checked);
        button->setProperty("command", item.command);
        const int number = item.command;
        // Queued: a command may rebuild this window.
        TrayController* controller = &controller_;
        // Running the command straight from the click can reach rebuild, which deletes this very
        // button while its clicked signal is still being delivered; posting the call to the event
        // loop lets that delivery finish first.
        connect(button, &QPushButton::clicked, this, [controller, number] {
          QMetaObject::invokeMethod(
              controller, [controller, number] { controller->runCommand(number); },
              Qt::QueuedConnection);
        });
        layout->addWidget(button);
        break;
      }
    }
  }
}

void FallbackWindow::closeEvent(QCloseEvent* event) {
  // The close is refused, and the window is minimised instead of closed.
  event->ignore();
  showMinimized();
}

void FallbackWindow::setCounts(const uicore::MailCounts& counts) {
  counts_->setText(countsToolTip(language_, counts));
}

}  // namespace qg::ui
