// The tray menu as a model: its items in order with their commands, language
// text numbers and check marks, and what each command does to the flag words.
// The Qt tray builds its QMenu from this model and hands every choice back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_state.h"

namespace qg::uicore {

// Command numbers of the tray menu.
namespace command {
inline constexpr int kSettings = 1;
inline constexpr int kCheckAll = 2;
inline constexpr int kMessageList = 3;
inline constexpr int kHistory = 4;
inline constexpr int kProtocol = 5;
inline constexpr int kExit = 6;
inline constexpr int kAutostart = 7;
inline constexpr int kHelp = 8;
inline constexpr int kAbout = 9;
inline constexpr int kEnglish = 20;
inline constexpr int kUkrainian = 21;
inline constexpr int kRussian = 22;
// Check box k of the box table: kFirstBox + k.
inline constexpr int kFirstBox = 100;
}  // namespace command

struct MenuItem {
  enum class Kind { Command, Separator, Submenu };
  Kind kind = Kind::Command;
  int command = 0;           // Kind::Command
  std::uint32_t textId = 0;  // language text; 0 when text is given
  std::string text;          // Windows-1251: a box name
  bool checkable = false;
  bool checked = false;
  std::vector<MenuItem> items;  // Kind::Submenu
};

// One entry of the box table: a box whose "box.log" loads, with its name
// (field 15) as the menu shows it.
struct TrayBox {
  int number = 0;
  std::string name;
};

// Boxes 1 to 9999 whose "box.log" loads (valid or not), at most 256, in
// number order.
inline constexpr std::size_t kMaxTrayBoxes = 256;
std::vector<TrayBox> loadTrayBoxes(const std::string& storeDir);

// The tray menu: check mail, the box submenu (only with two or more boxes),
// the windows, settings, start with the system (checked when autostart),
// the language submenu (letter checked), help, about, exit.
std::vector<MenuItem> buildTrayMenu(const std::vector<TrayBox>& boxes, bool autostart,
                                    std::uint8_t letter);

// What the window side does after a command has set its flags.
enum class CommandAction {
  None,          // unknown command, or a box index outside the table
  CheckMail,     // flag 44 set
  OpenSettings,  // flag 82 set: hide the tray and the list windows
  OpenMessageList,
  OpenHistory,
  OpenProtocol,
  Leave,  // flag 80 set to 0: hide the tray
  ToggleAutostart,
  OpenHelp,
  ShowAbout,
  SwitchLanguage,  // letter says which
};

struct CommandEffect {
  CommandAction action = CommandAction::None;
  std::uint8_t letter = 0;  // CommandAction::SwitchLanguage
};

// Sets the flags command asks for (2: flag 44 = 1; 100 + k: flag 44 = k + 2
// for k below boxCount; 1: flag 82 = 1; 6: flag 80 = 0) and says what else to do.
CommandEffect applyTrayCommand(int command, std::size_t boxCount, EngineFlags& flags);

}  // namespace qg::uicore
