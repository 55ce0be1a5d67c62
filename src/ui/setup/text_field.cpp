/*
 * Line edits for stored text and numbers. TextField limits length and installs a validator that
 * accepts input only when uicore::strictWindows1251 can convert it, otherwise refusing it and
 * showing the hint below the field. value() converts the same way, and NumberField limits digits
 * by range and width.
 */
#include "ui/setup/text_field.h"

#include <QIntValidator>
#include <QToolTip>

#include "ui/toolkit/ui_text.h"
#include "uicore/box_form.h"

namespace qg::ui {

Windows1251Validator::Windows1251Validator(QLineEdit* field, QString hint)
    : QValidator(field), field_(field), hint_(std::move(hint)) {}

QValidator::State Windows1251Validator::validate(QString& input, int&) const {
  if (uicore::strictWindows1251(input.toStdString())) return Acceptable;
  if (field_->isVisible()) {
    // The hint appears at the field's lower-left corner in screen coordinates, and only while the
    // field is visible.
    QToolTip::showText(field_->mapToGlobal(QPoint(0, field_->height())), hint_, field_);
  }
  return Invalid;
}

TextField::TextField(int maxLength, const QString& refusalHint, QWidget* parent)
    : QLineEdit(parent) {
  setMaxLength(maxLength);
  setValidator(new Windows1251Validator(this, refusalHint));
}

std::string TextField::value() const {
  return uicore::strictWindows1251(text().toStdString()).value_or(std::string());
}

void TextField::setValue(const std::string& windows1251) {
  setText(fromWindows1251(windows1251));
}

NumberField::NumberField(int high, QWidget* parent) : QLineEdit(parent) {
  setValidator(new QIntValidator(0, high, this));
  // The length limit is the digit count of high, so high 255 allows three characters.
  setMaxLength(static_cast<int>(std::to_string(high).size()));
}

}  // namespace qg::ui
