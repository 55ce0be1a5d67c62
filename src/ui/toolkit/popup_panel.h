// A pop-up panel: a frameless window in one background colour (with an
// explicit text colour, so dark themes keep it readable). As a Popup it
// closes on a click outside it (the counts panel); with hideOnClick a click
// inside hides it (the about panel).
#pragma once

#include <QColor>
#include <QFrame>

class QPushButton;

namespace qg::ui {

class PopupPanel : public QFrame {
  Q_OBJECT
 public:
  enum class Kind { Popup, Tool };
  PopupPanel(Kind kind, QSize size, QColor background, bool hideOnClick, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool hideOnClick_;
};

// Gives a button one colour for every state, with a readable text colour.
void setButtonColour(QPushButton* button, QColor background);

}  // namespace qg::ui
