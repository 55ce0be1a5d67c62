// The ".set" files of the windows: a window's position and size as four
// 32-bit little-endian words (left, top, width, height), 16 bytes, nothing
// else. A missing or damaged file gives the window's default size centred on
// the screen; a stored place is pulled back onto the screen before use.
// The windows read it when they open and write it when they move or resize.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qg::uicore {

inline constexpr std::size_t kWindowPlaceBytes = 16;

struct WindowPlace {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowPlace&) const = default;
};

struct ScreenArea {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// The place stored at path; nullopt when the file is missing or is not
// exactly 16 bytes.
std::optional<WindowPlace> readWindowPlace(const std::string& path);
// Writes place to path (through a file beside it, renamed over it, so a
// reader never sees half a place). True on success.
bool writeWindowPlace(const std::string& path, const WindowPlace& place);

// width x height centred on screen.
WindowPlace centredPlace(std::int32_t width, std::int32_t height, const ScreenArea& screen);
// place at least minWidth x minHeight and no larger than the screen, moved
// so that it lies wholly on it.
WindowPlace clampToScreen(WindowPlace place, const ScreenArea& screen, std::int32_t minWidth,
                          std::int32_t minHeight);
// What a window opens with: the stored place clamped, or the default size
// centred.
WindowPlace openingPlace(const std::string& path, std::int32_t defaultWidth,
                         std::int32_t defaultHeight, const ScreenArea& screen);

}  // namespace qg::uicore
