/*
 * Checks the desktop autostart helpers against real files in a temporary folder: where the entry
 * goes for given config and home folders, how writeAutostart quotes arguments, and when
 * autostartPresent counts an entry.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_folder.h"

namespace qg::platform {
namespace {

TEST(Autostart, PathFollowsXdgConfigHome) {
  EXPECT_EQ(autostartPath("/cfg", "/home/u"), "/cfg/autostart/Quillgate.desktop");
  // An empty or relative config folder falls back to .config under the home folder, and with
  // neither folder usable the path is empty.
  EXPECT_EQ(autostartPath("", "/home/u"), "/home/u/.config/autostart/Quillgate.desktop");
  EXPECT_EQ(autostartPath("relative", "/home/u"), "/home/u/.config/autostart/Quillgate.desktop");
  EXPECT_EQ(autostartPath("", ""), "");
}

TEST(Autostart, EntryIsWrittenWithQuotedArgumentsAndCountsUnlessHidden) {
  TestFolder config;
  const std::string path = autostartPath(config.root(), "");
  EXPECT_FALSE(autostartPresent(path));
  // The blank in the program path forces quotes, and the dollar sign comes out escaped, as the
  // Exec check below shows.
  ASSERT_TRUE(writeAutostart(path, {"/opt/q g/quillgate", "--home", "/home/u/my $mail"}));
  EXPECT_TRUE(autostartPresent(path));
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Name=Quillgate\n"), std::string::npos);
  EXPECT_NE(text.find("Exec=\"/opt/q g/quillgate\" --home \"/home/u/my \\\\$mail\"\n"),
            std::string::npos)
      << text;
  {
    // Appending a Hidden key, with blanks around the equals sign, must stop the entry from
    // counting.
    std::ofstream hidden(path, std::ios::app);
    hidden << "Hidden = true\n";
  }
  EXPECT_FALSE(autostartPresent(path));
  EXPECT_TRUE(removeAutostart(path));
  // Removing an entry that is already gone still reports success.
  EXPECT_TRUE(removeAutostart(path));  // already gone
  EXPECT_FALSE(autostartPresent(path));
}

}  // namespace
}  // namespace qg::platform
