// Texts between the engine (Windows-1251 bytes) and Qt (Unicode), and the
// language texts by number as the windows show them.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/language_table.h"

namespace qg::ui {

// Windows-1251 bytes as a QString.
QString fromWindows1251(std::string_view text);
// A QString as Windows-1251 bytes; a character outside the code page becomes "?".
std::string toWindows1251(const QString& text);
// Language text number of table.
QString languageText(const LanguageTable& table, std::uint32_t number);

}  // namespace qg::ui
