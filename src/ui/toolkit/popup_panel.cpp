/*
 * Frameless panels in one background colour: the constructor picks Popup or Tool window flags,
 * sets the window and text roles to the background and a contrasting black or white, and fills the
 * background. A press emits clicked, then hides the panel with hideOnClick. setButtonColour
 * applies the same contrast rule through a style sheet.
 */
#include "ui/toolkit/popup_panel.h"

#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>

namespace qg::ui {

namespace {

// Black on light colours, white on dark ones.
QColor textColourOn(const QColor& background) {
  // Lightness runs from 0 to 255, so a mid grey of exactly 128 still gets white text.
  return background.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

PopupPanel::PopupPanel(Kind kind, QSize size, QColor background, bool hideOnClick, QWidget* parent)
    : QFrame(parent, kind == Kind::Popup
                         ? Qt::Popup | Qt::FramelessWindowHint
                         : Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      hideOnClick_(hideOnClick) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setFixedSize(size);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, background);
  colours.setColor(QPalette::WindowText, textColourOn(background));
  colours.setColor(QPalette::Text, textColourOn(background));
  setPalette(colours);
  setAutoFillBackground(true);
}

void PopupPanel::mousePressEvent(QMouseEvent* event) {
  emit clicked();
  if (hideOnClick_) {
    hide();
    event->accept();
    return;
  }
  // Without hideOnClick the press goes on to QFrame's own handling.
  QFrame::mousePressEvent(event);
}

void setButtonColour(QPushButton* button, QColor background) {
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; }")
                            .arg(background.name(), textColourOn(background).name()));
}

}  // namespace qg::ui
