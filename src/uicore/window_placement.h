// The ".set" files of the windows: a window's rectangle as four signed
// 32-bit little-endian words (left, top, right, bottom in screen
// coordinates), 16 bytes, nothing else. A window opens at its stored top-left
// corner with its default size, pulled onto the screen; a missing or damaged
// file gives the default size centred. The windows write the file when they
// open, move or resize. In memory a place is kept as corner and size.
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
// What a window opens with: the stored top-left corner with the default
// size (the stored size is not restored), clamped; or the default size
// centred when the file is missing or damaged.
WindowPlace openingPlace(const std::string& path, std::int32_t defaultWidth,
                         std::int32_t defaultHeight, const ScreenArea& screen);

}  // namespace qg::uicore
