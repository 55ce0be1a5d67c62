/*
 * Tests LinuxRemoteAccess, which reports the link as down while its offline file exists, runs a
 * dial command with a connection's fields as arguments, and runs a hang-up command. Each test
 * writes small shell scripts into a temporary folder that log what they receive, so the assertions
 * read back what the class passed them. The dial cases show dial returning false when no command
 * is set, when it is missing or fails, or when the offline file is still there afterwards. A stop
 * predicate can end a dial that hangs.
 */
#include "platform/remote_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "test_files.h"
#include "test_folder.h"

namespace qg::platform {
namespace {

// A command that logs its arguments, one per line, and exits with status.
std::string writeCommand(const TestFolder& folder, const std::string& name, int status) {
  // The log sits next to the script as name + ".log" and is appended with >>, one bracketed line
  // per argument, so an empty argument still shows as "[]".
  const std::string path = folder.path(name);
  writeFile(path, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" >> '" + folder.path(name + ".log") +
                      "'\nexit " + std::to_string(status) + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(LinuxRemoteAccess, OfflineWhileTheOfflineFileExists) {
  TestFolder folder;
  const std::string offline = folder.path("offline");
  // The offline file does not exist yet, so the link counts as up.
  LinuxRemoteAccess access(offline, "", "");
  EXPECT_TRUE(access.connected());
  writeFile(offline, "");
  EXPECT_FALSE(access.connected());
  // An empty offline path turns the check off, and the link always reads as up.
  EXPECT_TRUE(LinuxRemoteAccess("", "", "").connected());
}

TEST(LinuxRemoteAccess, DialPassesThePasswordOnlyThroughTheEnvironment) {
  TestFolder folder;
  const std::string offline = folder.path("offline");
  // The dial command brings the connection up by removing the offline file.
  const std::string dial = folder.path("dial");
  // The brackets make empty values visible; the script removes the offline file so that dial sees
  // the link come up.
  writeFile(dial, "#!/bin/sh\nprintf '[%s]\\n' \"$@\" \"$QUILLGATE_DIAL_PASSWORD\" > '" +
                      folder.path("dial.log") + "'\nrm -f '" + offline + "'\n");
  ::chmod(dial.c_str(), 0755);
  const std::string hangUp = writeCommand(folder, "hangup", 0);
  writeFile(offline, "");
  LinuxRemoteAccess access(offline, dial, hangUp);

  // Spaces, a semicolon and $(...) reach the script unchanged, and the empty third field still
  // arrives as its own argument.
  ASSERT_TRUE(access.dial({"My ISP", "555 01; rm -rf x", "", "p$(w)"}, {}));
  EXPECT_TRUE(access.connected());
  // Three arguments, then the password from the environment.
  EXPECT_EQ(readFile(folder.path("dial.log")), "[My ISP]\n[555 01; rm -rf x]\n[]\n[p$(w)]\n");
  access.hangUp();
  // printf with no arguments prints its format once, so "[]" means the hang-up command got no
  // arguments.
  EXPECT_EQ(readFile(folder.path("hangup.log")), "[]\n");
}

TEST(LinuxRemoteAccess, DialFails) {
  TestFolder folder;
  const std::string offline = folder.path("offline");
  writeFile(offline, "");
  struct Case {
    const char* what;
    std::string command;
  } cases[] = {
      {"no command set", ""},
      {"the command is missing", folder.path("none")},
      {"the command fails", writeCommand(folder, "fails", 1)},
      {"the command succeeds but the connection stays down", writeCommand(folder, "ok", 0)},
  };
  for (const Case& c : cases) {
    LinuxRemoteAccess access(offline, c.command, "");
    // Each case must fail; the last one exits with status 0, yet the offline file is still there.
    EXPECT_FALSE(access.dial({}, {})) << c.what;
  }
}

TEST(LinuxRemoteAccess, AStopCutsAHangingDialShort) {
  TestFolder folder;
  const std::string dial = folder.path("dial");
  writeFile(dial, "#!/bin/sh\nexec sleep 30\n");
  ::chmod(dial.c_str(), 0755);
  // exec makes sleep the command's own process, so no shell sits between the dial and the sleep.
  LinuxRemoteAccess access("", dial, "");
  const auto start = std::chrono::steady_clock::now();
  const auto stopAt = start + std::chrono::milliseconds(200);
  EXPECT_FALSE(access.dial({}, [stopAt] { return std::chrono::steady_clock::now() >= stopAt; }));
  // Five seconds is far below the thirty-second sleep, so only the stop predicate can explain an
  // early return.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace qg::platform
