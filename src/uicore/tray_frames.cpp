/*
 * Builds the tray icon's pixels. parseIconDrawing turns a text drawing into an IconImage, which
 * holds a colour per pixel and a one-bit transparency mask, and composeIcon flattens that image
 * into a frame. TrayAnimation::frame picks the idle or the waiting image by state and, in the
 * fetching states, paints the arrow onto a copy at a row that advances on each call.
 * MailWaitingSchedule is a separate counter that says which tray refreshes scan for waiting mail.
 */
#include "uicore/tray_frames.h"

#include <map>
#include <string>

namespace qg::uicore {

namespace {

// The arrow glyph, top row first; the tray draws it upside down.
constexpr std::array<std::string_view, kArrowHeight> kArrowGlyph{
    "......##......", "......##......", "......##......", "......##......",
    "....######....", "....######....", "....######....", "....######....",
    "..##########..", "..##########..", "..####..####..", "..####..####..",
    "####......####", "####......####", "##..........##", "##..........##",
};

// Row-major index with no range check, so x and y must lie in 0..31: x = 3, y = 2 gives 2 * 32 + 3
// = 67, which lives in mask byte 8 under bit 0x80 >> 3 = 0x10.
constexpr std::size_t pixelIndex(int x, int y) {
  return static_cast<std::size_t>(y * kIconSide + x);
}

// Only "#" followed by exactly six hex digits of either case passes. The digits build the RGB
// value and alpha is forced to 0xFF, so "#00ff00" gives 0xFF00FF00.
std::optional<std::uint32_t> parseColour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text.substr(1)) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return 0xFF000000u | value;
}

}  // namespace

bool IconImage::transparent(int x, int y) const {
  const std::size_t bit = pixelIndex(x, y);
  return (mask[bit / 8] & (0x80 >> (bit % 8))) != 0;
}

void IconImage::setTransparent(int x, int y, bool on) {
  const std::size_t bit = pixelIndex(x, y);
  const auto flag = static_cast<std::uint8_t>(0x80 >> (bit % 8));
  if (on) {
    mask[bit / 8] |= flag;
  } else {
    mask[bit / 8] = static_cast<std::uint8_t>(mask[bit / 8] & ~flag);
  }
}

// Lines split on newlines and lose a trailing carriage return. A palette entry must come before
// any row that uses its character, and a repeated entry replaces the earlier one. A bad colour
// rejects the whole drawing. Characters past the 32nd of a row are ignored, and reading stops
// after 32 rows, so later text is never checked.
std::optional<IconImage> parseIconDrawing(std::string_view text) {
  std::map<char, std::uint32_t> palette;
  IconImage icon;
  int row = 0;
  while (!text.empty() && row < kIconSide) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line.size() > 2 && line[1] == ' ' && line[0] != '.') {
      const std::optional<std::uint32_t> colour = parseColour(line.substr(2));
      if (!colour) return std::nullopt;
      palette[line[0]] = *colour;
      continue;
    }
    if (line.size() < static_cast<std::size_t>(kIconSide)) return std::nullopt;
    for (int x = 0; x < kIconSide; ++x) {
      const char c = line[static_cast<std::size_t>(x)];
      if (c == '.') {
        icon.setTransparent(x, row, true);
        continue;
      }
      const auto found = palette.find(c);
      if (found == palette.end()) return std::nullopt;
      icon.colour[pixelIndex(x, row)] = found->second;
    }
    ++row;
  }
  if (row < kIconSide) return std::nullopt;
  return icon;
}

TrayState trayState(bool mailWaiting, bool fetching) {
  if (fetching) return mailWaiting ? TrayState::FetchingMailWaiting : TrayState::Fetching;
  return mailWaiting ? TrayState::MailWaiting : TrayState::Idle;
}

bool arrowMoves(TrayState state) {
  return state == TrayState::Fetching || state == TrayState::FetchingMailWaiting;
}

// Transparent pixels become 0 outright; every other pixel gets alpha 255, whatever alpha bits its
// stored colour holds.
IconFrame composeIcon(const IconImage& icon) {
  IconFrame frame{};
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      const std::size_t i = pixelIndex(x, y);
      frame[i] = icon.transparent(x, y) ? 0u : (icon.colour[i] | 0xFF000000u);
    }
  }
  return frame;
}

IconFrame TrayAnimation::frame(TrayState state, const IconImage& idle, const IconImage& waiting) {
  const bool mailWaiting =
      state == TrayState::MailWaiting || state == TrayState::FetchingMailWaiting;
  // A copy, so the arrow never reaches the caller's images.
  IconImage icon = mailWaiting ? waiting : idle;
  if (state == TrayState::Idle || state == TrayState::MailWaiting) {
    restart_ = true;
    return composeIcon(icon);
  }
  // Rows run -16, -13, ..., 29; the next step gives 32, which passes kArrowLastRow and wraps to
  // -16, so one cycle has 16 positions. At -16 every glyph row falls above the icon and is
  // skipped, so that frame shows no arrow.
  if (restart_) {
    arrowRow_ = kArrowStartRow;
    restart_ = false;
  } else {
    arrowRow_ += kArrowStep;
    if (arrowRow_ > kArrowLastRow) arrowRow_ = kArrowStartRow;
  }
  for (int glyphRow = 0; glyphRow < kArrowHeight; ++glyphRow) {
    const int y = arrowRow_ + glyphRow;
    if (y < 0 || y >= kIconSide) continue;
    // Reading the glyph bottom up puts its forked end on top and its narrow stem below, so the
    // drawn arrow points down.
    const std::string_view pattern = kArrowGlyph[kArrowHeight - 1 - glyphRow];
    for (int column = 0; column < kArrowWidth; ++column) {
      if (pattern[static_cast<std::size_t>(column)] != '#') continue;
      const int x = kArrowColumn + column;
      icon.colour[pixelIndex(x, y)] = kArrowColour;
      icon.setTransparent(x, y, false);
    }
  }
  return composeIcon(icon);
}

// The counter starts at 23, so the first call scans. With steps = 1 the counter is back at 23
// after 23 more calls, giving scans on calls 1, 24 and 47. With steps = 23 every call scans.
bool MailWaitingSchedule::refresh(int steps) {
  const bool scan = counter_ >= kRefreshesPerScan;
  if (scan) counter_ = 0;
  counter_ += steps;
  return scan;
}

}  // namespace qg::uicore
