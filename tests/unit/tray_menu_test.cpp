/*
 * Checks the tray menu: buildTrayMenu lays out items from the box list, a check flag and a
 * language letter, applyTrayCommand turns a command number into an action plus changes to engine
 * flags, and loadTrayBoxes lists the boxes found under a store folder. outline flattens a menu
 * into one string of command:text pairs so a whole menu is compared at once.
 */
#include "uicore/tray_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/mail_store.h"
#include "engine/record_file.h"
#include "test_folder.h"
#include "uicore/text_ids.h"

namespace qg::uicore {
namespace {

// The menu flattened to one line per item: "-" a separator, "#N" a command
// with text N (or "@name"), "[...]" a submenu, "*" a check mark.
std::string outline(const std::vector<MenuItem>& menu) {
  std::string text;
  for (const MenuItem& item : menu) {
    if (!text.empty()) text += ' ';
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        text += '-';
        break;
      case MenuItem::Kind::Submenu:
        // Submenus recurse, their items in brackets after the submenu's text number.
        text += std::to_string(item.textId) + "[" + outline(item.items) + "]";
        break;
      case MenuItem::Kind::Command:
        text += std::to_string(item.command) + ":" +
                (item.textId != 0 ? std::to_string(item.textId) : "@" + item.text);
        if (item.checked) text += '*';
        break;
    }
  }
  return text;
}

TEST(TrayMenu, TheBoxSubmenuAppearsOnlyWithTwoOrMoreBoxes) {
  const std::string tail =
      " - 3:154 4:181 5:193 - 1:152 7:194 198[20:199 21:200 22:201*] 8:195 9:196 - 6:156";
  // One box gives only command 2; two boxes add submenu 197 whose commands 100 and 101 follow list
  // order, not box numbers 1 and 7, with the box names as text.
  EXPECT_EQ(outline(buildTrayMenu({{1, "one"}}, false, 'r')), "2:153" + tail);
  EXPECT_EQ(outline(buildTrayMenu({{1, "one"}, {7, "seven"}}, false, 'r')),
            "2:153 197[100:@one 101:@seven]" + tail);
  const std::string checked = outline(buildTrayMenu({}, true, 'e'));
  EXPECT_NE(checked.find("7:194*"), std::string::npos);
  // Letter 'e' moves the language check to command 20, where 'r' checked 22; the true flag checks
  // command 7.
  EXPECT_NE(checked.find("20:199*"), std::string::npos);
}

TEST(TrayMenu, CommandsSetTheirFlags) {
  struct Case {
    int command;
    CommandAction action;
    int flag;  // -1: no flag changes
    int value;
  };
  // Box commands set kCheckNow to the box position plus 2, with 1 meaning all boxes; three boxes
  // are passed, so kFirstBox + 3 changes nothing.
  const Case cases[] = {
      {command::kCheckAll, CommandAction::CheckMail, flag::kCheckNow, 1},
      {command::kFirstBox, CommandAction::CheckMail, flag::kCheckNow, 2},
      {command::kFirstBox + 2, CommandAction::CheckMail, flag::kCheckNow, 4},
      {command::kFirstBox + 3, CommandAction::None, -1, 0},  // past the three boxes
      {command::kSettings, CommandAction::OpenSettings, flag::kOpenWizard, 1},
      {command::kExit, CommandAction::Leave, flag::kEngineRunning, 0},
      {command::kHistory, CommandAction::OpenHistory, -1, 0},
      {command::kAbout, CommandAction::ShowAbout, -1, 0},
      {command::kUkrainian, CommandAction::SwitchLanguage, -1, 0},
      {99, CommandAction::None, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EngineFlags flags;
    // kEngineRunning starts at 1 so that kExit clearing it is visible; every other flag must keep
    // its start value.
    flags.set(flag::kEngineRunning, 1);
    const CommandEffect effect = applyTrayCommand(c.command, 3, flags);
    EXPECT_EQ(effect.action, c.action);
    for (int k = 0; k < EngineFlags::kCount; ++k) {
      const int unchanged = k == flag::kEngineRunning ? 1 : 0;
      EXPECT_EQ(flags.get(k), k == c.flag ? c.value : unchanged) << "flag " << k;
    }
  }
  EngineFlags flags;
  EXPECT_EQ(applyTrayCommand(command::kRussian, 0, flags).letter, 'r');
}

TEST(TrayMenu, BoxTableHoldsEveryBoxThatLoadsWithItsName) {
  TestFolder store;
  // Boxes are created as 12 then 3, but the result lists 3 first.
  for (const int number : {12, 3}) {
    RecordFile record;
    record.setDirectory(boxDirectory(store.root(), number));
    record.setName(kBoxRecordName);
    ASSERT_TRUE(std::filesystem::create_directories(boxDirectory(store.root(), number)));
    record.setText("box" + std::to_string(number) + "@example.com", 15);
    ASSERT_TRUE(record.save());
  }
  // A box folder without its record file is left out, so two boxes come back, not three.
  std::filesystem::create_directories(boxDirectory(store.root(), 5));  // no box.log
  const std::vector<TrayBox> boxes = loadTrayBoxes(store.root());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].number, 3);
  EXPECT_EQ(boxes[0].name, "box3@example.com");
  EXPECT_EQ(boxes[1].number, 12);
}

}  // namespace
}  // namespace qg::uicore
