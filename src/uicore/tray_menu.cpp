/*
 * Turns the store's box folders into the tray's box list, lays out the menu model from that list
 * with the autostart and language marks, and maps a chosen command number back onto the engine
 * flags plus an action for the windows. A box item's command is kFirstBox plus its position in the
 * list loadTrayBoxes returned, so applyTrayCommand needs that same list's size as boxCount.
 */
#include "uicore/tray_menu.h"

#include <algorithm>

#include "engine/mail_store.h"
#include "engine/record_file.h"
#include "engine/settings_defaults.h"
#include "platform/folder_listing.h"
#include "uicore/text_ids.h"

namespace qg::uicore {

namespace {

// Record field whose text becomes the box's menu name.
constexpr std::uint32_t kBoxNameField = 15;
constexpr int kLastBoxNumber = 9999;

MenuItem commandItem(int number, std::uint32_t textId) {
  MenuItem item;
  item.command = number;
  item.textId = textId;
  return item;
}

MenuItem separator() {
  MenuItem item;
  item.kind = MenuItem::Kind::Separator;
  return item;
}

MenuItem checkItem(int number, std::uint32_t textId, bool checked) {
  MenuItem item = commandItem(number, textId);
  item.checkable = true;
  item.checked = checked;
  return item;
}

}  // namespace

// Folder names that give no number in 1..9999 are dropped, and sorting makes the menu order follow
// box number. A box whose record does not load is skipped without taking a slot, and the list
// stops at 256 entries, so the k-th entry need not be box k + 1. One RecordFile is reused for
// every load.
std::vector<TrayBox> loadTrayBoxes(const std::string& storeDir) {
  // One listing of the store instead of probing 9999 folder names.
  std::vector<std::string> folders;
  platform::listFolderNames(storeDir, folders);
  std::vector<int> numbers;
  for (const std::string& name : folders) {
    const int number = boxNumberFromName(name);
    if (number > 0 && number <= kLastBoxNumber) numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<TrayBox> boxes;
  RecordFile record;
  for (const int number : numbers) {
    if (boxes.size() >= kMaxTrayBoxes) break;
    if (!loadBox(storeDir, number, record)) continue;
    boxes.push_back({number, record.getText(kBoxNameField)});
  }
  return boxes;
}

std::vector<MenuItem> buildTrayMenu(const std::vector<TrayBox>& boxes, bool autostart,
                                    std::uint8_t letter) {
  std::vector<MenuItem> menu;
  menu.push_back(commandItem(command::kCheckAll, text::kMenuCheckMail));
  // With a single box there is no submenu; the check-all item, which sets flag 44 to 1 for all
  // boxes, already covers it.
  if (boxes.size() > 1) {
    MenuItem submenu;
    submenu.kind = MenuItem::Kind::Submenu;
    submenu.textId = text::kMenuBoxes;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
      // Box items carry their Windows-1251 name in text with textId 0 instead of a language text.
      MenuItem item = commandItem(command::kFirstBox + static_cast<int>(k), 0);
      item.text = boxes[k].name;
      submenu.items.push_back(std::move(item));
    }
    menu.push_back(std::move(submenu));
  }
  menu.push_back(separator());
  menu.push_back(commandItem(command::kMessageList, text::kMenuMessageList));
  menu.push_back(commandItem(command::kHistory, text::kMenuHistory));
  menu.push_back(commandItem(command::kProtocol, text::kMenuProtocol));
  menu.push_back(separator());
  menu.push_back(commandItem(command::kSettings, text::kMenuSettings));
  menu.push_back(checkItem(command::kAutostart, text::kMenuAutostart, autostart));
  MenuItem languages;
  languages.kind = MenuItem::Kind::Submenu;
  languages.textId = text::kMenuLanguage;
  // Each mark compares letter with one language constant, so at most one item is checked, and none
  // when letter matches no constant.
  languages.items = {
      checkItem(command::kEnglish, text::kLanguageEnglish, letter == kLanguageEnglish),
      checkItem(command::kUkrainian, text::kLanguageUkrainian, letter == kLanguageUkrainian),
      checkItem(command::kRussian, text::kLanguageRussian, letter == kLanguageRussian),
  };
  menu.push_back(std::move(languages));
  menu.push_back(commandItem(command::kHelp, text::kMenuHelp));
  menu.push_back(commandItem(command::kAbout, text::kMenuAbout));
  menu.push_back(separator());
  menu.push_back(commandItem(command::kExit, text::kMenuExit));
  return menu;
}

// Fixed command numbers are handled first. Only settings, check all and exit touch the flags; the
// other fixed commands only name an action.
CommandEffect applyTrayCommand(int number, std::size_t boxCount, EngineFlags& flags) {
  switch (number) {
    case command::kSettings:
      flags.set(flag::kOpenWizard, 1);
      return {CommandAction::OpenSettings};
    case command::kCheckAll:
      flags.set(flag::kCheckNow, 1);
      return {CommandAction::CheckMail};
    case command::kMessageList:
      return {CommandAction::OpenMessageList};
    case command::kHistory:
      return {CommandAction::OpenHistory};
    case command::kProtocol:
      return {CommandAction::OpenProtocol};
    case command::kExit:
      flags.set(flag::kEngineRunning, 0);
      return {CommandAction::Leave};
    case command::kAutostart:
      return {CommandAction::ToggleAutostart};
    case command::kHelp:
      return {CommandAction::OpenHelp};
    case command::kAbout:
      return {CommandAction::ShowAbout};
    case command::kEnglish:
      return {CommandAction::SwitchLanguage, kLanguageEnglish};
    case command::kUkrainian:
      return {CommandAction::SwitchLanguage, kLanguageUkrainian};
    case command::kRussian:
      return {CommandAction::SwitchLanguage, kLanguageRussian};
    default:
      break;
  }
  // The >= test comes first so the subtraction is never negative before the unsigned cast. With
  // boxCount 3, command 102 sets flag 44 to 4, while 103 lies outside the table and falls through
  // to None.
  if (number >= command::kFirstBox &&
      static_cast<std::size_t>(number - command::kFirstBox) < boxCount) {
    // Flag 44 counts box-table entries from 2 (0 none, 1 all boxes).
    flags.set(flag::kCheckNow, number - command::kFirstBox + 2);
    return {CommandAction::CheckMail};
  }
  // Any other number gives CommandAction::None with letter 0 and leaves the flags untouched.
  return {};
}

}  // namespace qg::uicore
