/*
 * Converts between engine Windows-1251 bytes and QString by way of UTF-8 strings, and returns
 * language texts already decoded.
 */
#include "ui/toolkit/ui_text.h"

#include "text/charsets.h"

namespace qg::ui {

QString fromWindows1251(std::string_view text) {
  return QString::fromStdString(windows1251ToUtf8(text));
}

std::string toWindows1251(const QString& text) {
  return utf8ToWindows1251(text.toStdString());
}

QString languageText(const LanguageTable& table, std::uint32_t number) {
  return fromWindows1251(table.text(number));
}

}  // namespace qg::ui
