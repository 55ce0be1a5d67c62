// The numbers of the language texts the windows show (language.dat holds the
// texts for the letters "e", "u" and "r"). Every number the code uses is named
// here and listed in kUsedTextIds, which a test checks against the built
// language file so that no window shows an empty label in any language.
#pragma once

#include <array>
#include <cstdint>

namespace qg::uicore::text {

// Captions of the counts panel and the tray icon's tool tip.
inline constexpr std::uint32_t kCountWaiting = 149;   // IN "*.msg": waiting for the mail client
inline constexpr std::uint32_t kCountHeld = 150;      // TMP "*.hdp": held for a request mail
inline constexpr std::uint32_t kCountOutgoing = 151;  // OUT "*.msg"
inline constexpr std::uint32_t kCountDone = 155;      // TMP "*.hd~": finished slots

// The tray menu.
inline constexpr std::uint32_t kMenuSettings = 152;
inline constexpr std::uint32_t kMenuCheckMail = 153;
inline constexpr std::uint32_t kMenuMessageList = 154;
inline constexpr std::uint32_t kMenuExit = 156;
inline constexpr std::uint32_t kMenuHistory = 181;
inline constexpr std::uint32_t kMenuProtocol = 193;
inline constexpr std::uint32_t kMenuAutostart = 194;
inline constexpr std::uint32_t kMenuHelp = 195;
inline constexpr std::uint32_t kMenuAbout = 196;
inline constexpr std::uint32_t kMenuBoxes = 197;
inline constexpr std::uint32_t kMenuLanguage = 198;
inline constexpr std::uint32_t kLanguageEnglish = 199;
inline constexpr std::uint32_t kLanguageUkrainian = 200;
inline constexpr std::uint32_t kLanguageRussian = 201;

// The message viewer: its title and the captions of its four view buttons.
inline constexpr std::uint32_t kViewerSource = 165;
inline constexpr std::uint32_t kViewerText = 166;
inline constexpr std::uint32_t kViewerHtml = 167;
inline constexpr std::uint32_t kViewerAttachments = 168;
inline constexpr std::uint32_t kViewerTitle = 169;

// The about panel and the window shown when the desktop has no tray.
inline constexpr std::uint32_t kAboutSummary = 900;     // one line on what the program does
inline constexpr std::uint32_t kAboutHint = 901;        // "click to close"
inline constexpr std::uint32_t kNoTrayNote = 902;       // why this window instead of a tray icon
inline constexpr std::uint32_t kSettingsUnsaved = 903;  // the language could not be saved

inline constexpr std::array<std::uint32_t, 27> kUsedTextIds{
    kCountWaiting,      kCountHeld,         kCountOutgoing,   kCountDone,    kMenuSettings,
    kMenuCheckMail,     kMenuMessageList,   kMenuExit,        kMenuHistory,  kMenuProtocol,
    kMenuAutostart,     kMenuHelp,          kMenuAbout,       kMenuBoxes,    kMenuLanguage,
    kLanguageEnglish,   kLanguageUkrainian, kLanguageRussian, kAboutSummary, kAboutHint,
    kNoTrayNote,        kSettingsUnsaved,   kViewerSource,    kViewerText,   kViewerHtml,
    kViewerAttachments, kViewerTitle,
};

}  // namespace qg::uicore::text
