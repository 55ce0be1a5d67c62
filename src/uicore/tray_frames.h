// The tray icon's pictures: the two 32 x 32 icons of the program (resources
// 200, nothing waiting, and 201, mail waiting) and the four states built from
// them, the fetching states with a red down arrow that moves 3 rows a frame.
// Pure pixel work on the GUI thread; the windows wrap a frame in a QIcon.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qg::uicore {

inline constexpr int kIconSide = 32;
inline constexpr int kIconPixels = kIconSide * kIconSide;

// One icon as the notification area took it: a colour per pixel (0xAARRGGBB,
// alpha ignored) and a mask bit per pixel, 1 = transparent, rows top first,
// the leftmost pixel in the highest bit of each row's four bytes.
struct IconImage {
  std::array<std::uint32_t, kIconPixels> colour{};
  std::array<std::uint8_t, kIconPixels / 8> mask{};

  bool transparent(int x, int y) const;
  void setTransparent(int x, int y, bool on);
};

// A finished frame: 0xAARRGGBB per pixel, rows top first; alpha is 255 where
// the mask is clear and 0 where it is set.
using IconFrame = std::array<std::uint32_t, kIconPixels>;

// Reads an icon drawn as text: palette lines "C #RRGGBB" (one character, a
// blank, a colour), then 32 rows of 32 characters, each a palette character
// or "." for a transparent pixel. Lines starting with "#" are comments.
// nullopt when a row is missing, too short or uses an unknown character.
std::optional<IconImage> parseIconDrawing(std::string_view text);

enum class TrayState : int {
  Idle = 1,                 // nothing fetched, no mail waiting: icon 200
  MailWaiting = 2,          // icon 201
  Fetching = 3,             // icon 200 with the moving arrow
  FetchingMailWaiting = 4,  // icon 201 with the moving arrow
};

TrayState trayState(bool mailWaiting, bool fetching);
// True in the states whose icon has the moving arrow (Fetching,
// FetchingMailWaiting).
bool arrowMoves(TrayState state);

// The down arrow: the glyph below read bottom row first, drawn in red from
// pixel column kArrowColumn with its top row at the animation's row.
inline constexpr int kArrowColumn = 10;
inline constexpr int kArrowWidth = 14;
inline constexpr int kArrowHeight = 16;
inline constexpr int kArrowStartRow = -16;
inline constexpr int kArrowStep = 3;
inline constexpr int kArrowLastRow = 31;  // a row past this starts again at kArrowStartRow
inline constexpr std::uint32_t kArrowColour = 0xFFFF0000;

// The frames of the tray icon. A still state (1, 2) arms a restart, so the
// next moving frame starts with the arrow at kArrowStartRow (above the icon,
// not drawn); each further moving frame moves it kArrowStep rows down.
class TrayAnimation {
 public:
  IconFrame frame(TrayState state, const IconImage& idle, const IconImage& waiting);
  int arrowRow() const { return arrowRow_; }

 private:
  int arrowRow_ = kArrowStartRow;
  bool restart_ = true;
};

// The icon as a frame without animation (alpha from the mask).
IconFrame composeIcon(const IconImage& icon);

// Counts the tray refreshes: the folders are scanned for waiting mail on the
// first refresh and on every 23rd after it. A refresh may stand for several
// (steps): the idle tray refreshes once for 23, and scans each time.
class MailWaitingSchedule {
 public:
  static constexpr int kRefreshesPerScan = 23;
  // True when this refresh scans.
  bool refresh(int steps = 1);

 private:
  int counter_ = kRefreshesPerScan;
};

}  // namespace qg::uicore
