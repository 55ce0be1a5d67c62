// The message boxes and file dialogs of the setup window, behind functions
// so that tests answer them. Message boxes carry the caption "Quillgate".
#pragma once

#include <QMessageBox>
#include <QRegularExpression>
#include <QString>
#include <QWidget>
#include <functional>

namespace qg::ui {

struct SetupDialogs {
  // A Yes/No question; true for Yes.
  std::function<bool(QWidget* parent, const QString& text, QMessageBox::Icon icon)> ask;
  // A message with one button.
  std::function<void(QWidget* parent, const QString& text, QMessageBox::Icon icon)> tell;
  // A file to open (must exist), starting at start; empty when cancelled.
  std::function<QString(QWidget* parent, const QString& start, const QString& filter)> openFile;
  // Opens the help at the section named anchor; empty: no help.
  std::function<void(QWidget* parent, const QString& anchor)> help;
};

// The real dialogs.
SetupDialogs standardSetupDialogs();
// dialogs with every empty function replaced by the real one.
SetupDialogs completeSetupDialogs(SetupDialogs dialogs);

}  // namespace qg::ui

namespace qg::ui {

// pattern (a language text) with its first "%s" or "%d" replaced by value.
inline QString fillText(QString pattern, const QString& value) {
  const qsizetype at = pattern.indexOf(QRegularExpression(QStringLiteral("%[sd]")));
  if (at < 0) return pattern + QLatin1Char(' ') + value;
  return pattern.replace(at, 2, value);
}

}  // namespace qg::ui
