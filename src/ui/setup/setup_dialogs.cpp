/*
 * Builds the dialog functions of the setup window. standardSetupDialogs fills ask, tell and
 * openFile with modal Qt message boxes and an open-file dialog under one caption.
 * completeSetupDialogs keeps every function a caller supplied, fills only the empty ones, and
 * turns an empty help into a call that does nothing.
 */
#include "ui/setup/setup_dialogs.h"

#include <QFileDialog>

namespace qg::ui {

namespace {

const QString kCaption = QStringLiteral("Quillgate");

}  // namespace

SetupDialogs standardSetupDialogs() {
  SetupDialogs dialogs;
  dialogs.ask = [](QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, kCaption, text, QMessageBox::Yes | QMessageBox::No, parent);
    // exec runs its own event loop until the box closes; any outcome other than Yes, closing the
    // box included, counts as No.
    return box.exec() == QMessageBox::Yes;
  };
  dialogs.tell = [](QWidget* parent, const QString& text, QMessageBox::Icon icon) {
    QMessageBox box(icon, kCaption, text, QMessageBox::Ok, parent);
    box.exec();
  };
  dialogs.openFile = [](QWidget* parent, const QString& start, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, kCaption, start, filter);
  };
  return dialogs;
}

SetupDialogs completeSetupDialogs(SetupDialogs dialogs) {
  const SetupDialogs standard = standardSetupDialogs();
  if (!dialogs.ask) dialogs.ask = standard.ask;
  if (!dialogs.tell) dialogs.tell = standard.tell;
  if (!dialogs.openFile) dialogs.openFile = standard.openFile;
  if (!dialogs.help) dialogs.help = [](QWidget*, const QString&) {};
  return dialogs;
}

}  // namespace qg::ui
