// Line edits of the setup pages: a text that must have a Windows-1251 form
// (a character without one is refused as it is typed, with a hint at the
// field), and digits within a range.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <string>

namespace qg::ui {

// Refuses input holding a character that Windows-1251 lacks and shows hint
// beside the field instead.
class Windows1251Validator : public QValidator {
  Q_OBJECT
 public:
  Windows1251Validator(QLineEdit* field, QString hint);
  State validate(QString& input, int& position) const override;

 private:
  QLineEdit* field_;
  QString hint_;
};

// A line edit for a stored text: at most maxLength characters, Windows-1251
// only; value() gives the stored bytes.
class TextField : public QLineEdit {
  Q_OBJECT
 public:
  TextField(int maxLength, const QString& refusalHint, QWidget* parent = nullptr);
  std::string value() const;
  void setValue(const std::string& windows1251);
};

// Digits only, from 0 to high.
class NumberField : public QLineEdit {
  Q_OBJECT
 public:
  NumberField(int high, QWidget* parent = nullptr);
};

}  // namespace qg::ui
