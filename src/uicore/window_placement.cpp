/*
 * Reads and writes a window's on-disk place and decides where a window opens. readWindowPlace and
 * writeWindowPlace convert between the 16-byte right/bottom form and the in-memory corner-and-size
 * form. openingPlace feeds a successful read into clampToScreen, or falls back to centredPlace
 * when the read fails. All functions other than the file pair are pure arithmetic.
 */
#include "uicore/window_placement.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <limits>

namespace qg::uicore {

namespace {

std::int32_t readWord(const std::array<char, kWindowPlaceBytes>& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Each byte goes through uint8_t first so that a byte above 0x7F is not sign-extended into the
    // higher bits.
    value |= std::uint32_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

void putWord(std::array<char, kWindowPlaceBytes>& bytes, std::size_t at, std::int32_t word) {
  const auto value = static_cast<std::uint32_t>(word);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::optional<WindowPlace> readWindowPlace(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::array<char, kWindowPlaceBytes> bytes{};
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A short file gives a gcount below 16 and is rejected.
  if (file.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  char extra = 0;
  // A successful one-byte read past the 16 means the file is longer, which is rejected too.
  if (file.read(&extra, 1)) return std::nullopt;  // longer than a place
  const std::int32_t left = readWord(bytes, 0);
  const std::int32_t top = readWord(bytes, 4);
  // A damaged rectangle can make a size beyond 32 bits; clamping later takes
  // any size, so only keep it representable.
  const auto size = [](std::int32_t low, std::int32_t high) {
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{high} - low, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
  };
  return WindowPlace{left, top, size(left, readWord(bytes, 8)), size(top, readWord(bytes, 12))};
}

bool writeWindowPlace(const std::string& path, const WindowPlace& place) {
  std::array<char, kWindowPlaceBytes> bytes{};
  putWord(bytes, 0, place.left);
  putWord(bytes, 4, place.top);
  // The right and bottom edges are summed in 64 bits and then narrowed back to a 32-bit word.
  putWord(bytes, 8, static_cast<std::int32_t>(std::int64_t{place.left} + place.width));
  putWord(bytes, 12, static_cast<std::int32_t>(std::int64_t{place.top} + place.height));
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    // The stream is flushed here and closed at the end of the block, before the rename, so the
    // renamed file already holds all 16 bytes.
    if (!file.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !file.flush()) {
      return false;
    }
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

WindowPlace centredPlace(std::int32_t width, std::int32_t height, const ScreenArea& screen) {
  // For example, an 800x600 window on a 1920x1080 screen at 0,0 gets left 560 and top 240; a
  // window larger than the screen gets a corner left of or above it.
  return {screen.left + (screen.width - width) / 2, screen.top + (screen.height - height) / 2,
          width, height};
}

WindowPlace clampToScreen(WindowPlace place, const ScreenArea& screen, std::int32_t minWidth,
                          std::int32_t minHeight) {
  place.width = std::max(place.width, minWidth);
  place.height = std::max(place.height, minHeight);
  // The minimum beats the screen size, so a window can stay wider than a small screen.
  place.width = std::min(place.width, std::max(screen.width, minWidth));
  place.height = std::min(place.height, std::max(screen.height, minHeight));
  // For example, with a 1920-wide screen at 0 and width 800, left 1500 becomes 1120; when the
  // window is wider than the screen, the upper bound falls to screen.left.
  place.left = std::clamp<std::int64_t>(
      place.left, screen.left,
      std::max<std::int64_t>(screen.left, std::int64_t{screen.left} + screen.width - place.width));
  place.top = std::clamp<std::int64_t>(
      place.top, screen.top,
      std::max<std::int64_t>(screen.top, std::int64_t{screen.top} + screen.height - place.height));
  return place;
}

WindowPlace openingPlace(const std::string& path, std::int32_t defaultWidth,
                         std::int32_t defaultHeight, const ScreenArea& screen) {
  const std::optional<WindowPlace> stored = readWindowPlace(path);
  if (!stored) return centredPlace(defaultWidth, defaultHeight, screen);
  // Passing the defaults as the minimums keeps the size at exactly the default, so only the corner
  // moves.
  return clampToScreen({stored->left, stored->top, defaultWidth, defaultHeight}, screen,
                       defaultWidth, defaultHeight);
}

}  // namespace qg::uicore
