/*
 * Tests the file helpers. openExclusive, which also creates the file, and openExisting wait while
 * another handle holds a file, up to any limit set by setOpenWaitLimit, yet fail at once on paths
 * that can never open. openExclusive also makes a read-only file writable and opens it at its
 * start without truncating. Other tests cover deleting, replacing a file by a move, reading up to
 * a terminator or byte limit, little-endian word reads that give -1 when short, and fileSize
 * giving -1 for a missing path or a folder.
 */
#include "engine/file_primitives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

// Elapsed steady-clock time since start, in whole milliseconds.
std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// Root opens a mode-0444 file without complaint, so the case runs in a child
// process that drops to an unprivileged user; the child's exit code is its verdict.
TEST(FilePrimitives, ReadOnlyFileIsMadeWritableAndOpened) {
  TestFolder folder;
  ::chmod(folder.root().c_str(), 0777);
  const std::string path = folder.path("soun.inf");
  // The child reports each failing step by its own exit code from 10 to 15, so the parent's
  // exit-code check tells which step failed.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);  // a retry loop that never succeeds must not hang the suite
    // Only a root child changes to user and group 65534; a non-root runner already lacks write
    // access to a mode-0444 file.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(10);
    writeFile(path, "record");
    if (::chmod(path.c_str(), 0444) != 0) ::_exit(11);
    if (::access(path.c_str(), W_OK) == 0) ::_exit(12);  // the case would prove nothing
    FileHandle file;
    if (!openExclusive(path, file)) ::_exit(13);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) ::_exit(14);
    if (!writeText(file, "more")) ::_exit(15);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The file is written from offset 0 over its old bytes: "more" over "record" gives "morerd".
  EXPECT_EQ(readFile(path), "morerd");  // opened at the start, not truncated
}

TEST(FilePrimitives, SecondOpenerWaitsUntilTheFirstCloses) {
  TestFolder folder;
  const std::string path = folder.path("vlde.inf");
  FileHandle first;
  ASSERT_TRUE(openExclusive(path, first));
  // Another thread closes the first handle after 150 ms, so openExisting must keep waiting until
  // then.
  std::thread releaser([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    first.close();
  });
  const auto start = std::chrono::steady_clock::now();
  FileHandle second;
  EXPECT_TRUE(openExisting(path, second));
  EXPECT_GE(millisecondsSince(start), 140);
  releaser.join();
}

// A tool sets a bound on the wait for a busy file; the agent's default waits on.
TEST(FilePrimitives, BusyWaitEndsAtTheSetLimit) {
  TestFolder folder;
  const std::string path = folder.path("fzon.dat");
  FileHandle first;
  ASSERT_TRUE(openExclusive(path, first));
  // With a 200 ms limit openExisting gives up while the first handle still holds the file.
  setOpenWaitLimit(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  FileHandle second;
  const bool opened = openExisting(path, second);
  const std::int64_t waited = millisecondsSince(start);
  // -1 is set back before the checks so a failed expectation cannot leave the limit set for later
  // tests.
  setOpenWaitLimit(std::chrono::milliseconds(-1));
  EXPECT_FALSE(opened);
  EXPECT_GE(waited, 200);
  first.close();
  // Once the holder has closed, the same call succeeds.
  EXPECT_TRUE(openExisting(path, second));
}

TEST(FilePrimitives, OpensThatCanNeverSucceedFailAtOnce) {
  TestFolder folder;
  fs::create_directory(folder.path("dir"));
  writeFile(folder.path("plain"), "x");
  const auto start = std::chrono::steady_clock::now();
  FileHandle file;
  // These paths are a folder, a missing parent, a plain file used as a folder and a 300-byte name;
  // none can ever open, so all of them together must fail in under 500 ms.
  EXPECT_FALSE(openExclusive(folder.path("dir"), file));
  EXPECT_FALSE(openExclusive(folder.path("no/such/file"), file));
  EXPECT_FALSE(openExclusive(folder.path("plain/below"), file));
  EXPECT_FALSE(openExclusive(folder.path(std::string(300, 'n')), file));
  EXPECT_FALSE(openExisting(folder.path("missing"), file));
  EXPECT_FALSE(openExisting(folder.path("dir"), file));
  EXPECT_FALSE(file.isOpen());
  EXPECT_LT(millisecondsSince(start), 500);
  EXPECT_FALSE(fs::exists(folder.path("missing")));  // openExisting never creates
}

TEST(FilePrimitives, DeleteFileRetry) {
  TestFolder folder;
  fs::create_directory(folder.path("dir"));
  writeFile(folder.path("old.inf"), "x");
  ::chmod(folder.path("old.inf").c_str(), 0444);
  // A missing file and a folder both give false, and the folder stays.
  EXPECT_FALSE(deleteFileRetry(folder.path("missing")));
  EXPECT_FALSE(deleteFileRetry(folder.path("dir")));
  EXPECT_TRUE(fs::is_directory(folder.path("dir")));
  EXPECT_TRUE(deleteFileRetry(folder.path("old.inf")));
  EXPECT_FALSE(fs::exists(folder.path("old.inf")));
}

TEST(FilePrimitives, MoveReplace) {
  TestFolder folder;
  writeFile(folder.path("new.tmp"), "new");
  writeFile(folder.path("set.log"), "old contents");
  EXPECT_TRUE(moveReplace(folder.path("new.tmp"), folder.path("set.log")));
  EXPECT_EQ(readFile(folder.path("set.log")), "new");
  EXPECT_FALSE(fs::exists(folder.path("new.tmp")));

  // The source is gone after the first move, so a second move fails and the target keeps its
  // contents.
  EXPECT_FALSE(moveReplace(folder.path("new.tmp"), folder.path("set.log")));
  EXPECT_EQ(readFile(folder.path("set.log")), "new");

  fs::create_directory(folder.path("dir"));
  // Moving onto a folder or into a missing folder fails and keeps the source.
  EXPECT_FALSE(moveReplace(folder.path("set.log"), folder.path("dir")));
  EXPECT_FALSE(moveReplace(folder.path("set.log"), folder.path("none/set.log")));
  EXPECT_TRUE(fs::exists(folder.path("set.log")));
}

TEST(FilePrimitives, ReadUntilStopsAtTerminatorOrLimit) {
  struct Case {
    const char* name;
    std::string content;
    std::size_t limit;
    bool wantResult;
    std::string wantOut;
    int wantNextByte;  // -1: end of file
  };
  // A 301-byte line and one more byte, for the cases named for crossing a read chunk.
  const std::string longLine = std::string(300, 'a') + "\nz";
  // At most limit - 1 bytes are stored: limit 4 on "abcdef" stores "abc" and leaves 'd' next,
  // while limit 1 or 0 stores nothing and returns false.
  const Case cases[] = {
      {"terminator kept", "ab\ncd", 10, true, "ab\n", 'c'},
      {"terminator as last storable byte", "abc\nd", 5, true, "abc\n", 'd'},
      {"limit leaves next byte unread", "abcdef", 4, true, "abc", 'd'},
      {"limit just before terminator", "abc\n", 4, true, "abc", '\n'},
      {"end of file without terminator", "xy", 10, true, "xy", -1},
      {"empty file", "", 10, false, "", -1},
      {"limit one stores nothing", "abc", 1, false, "", 'a'},
      {"limit zero", "abc", 0, false, "", 'a'},
      {"terminator past one read chunk", longLine, 1000, true, longLine.substr(0, 301), 'z'},
      {"limit past one read chunk", longLine, 281, true, std::string(280, 'a'), 'a'},
  };
  TestFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path("line");
    writeFile(path, c.content);
    FileHandle file;
    ASSERT_TRUE(openExisting(path, file));
    // out starts non-empty to show readUntil replaces it instead of appending to it.
    std::string out = "stale";
    EXPECT_EQ(readUntil(file, out, c.limit, '\n'), c.wantResult);
    EXPECT_EQ(out, c.wantOut);
    // readByte shows where the read position was left; -1 is end of file.
    EXPECT_EQ(readByte(file), c.wantNextByte);
  }
}

TEST(FilePrimitives, WordsAreLittleEndianAndShortWordsReadAsMinusOne) {
  TestFolder folder;
  const std::string path = folder.path("words");
  FileHandle file;
  ASSERT_TRUE(openExclusive(path, file));
  // 0x04030201 goes out low byte first, as the byte check below shows; 0xFFFFFFFE reads back as
  // -2.
  ASSERT_TRUE(writeWord(file, 0x04030201u));
  ASSERT_TRUE(writeWord(file, 0xFFFFFFFEu));
  ASSERT_TRUE(writeByte(file, 0x7F));
  ASSERT_TRUE(writeByte(file, 0x80));
  ASSERT_TRUE(file.seek(0));
  std::array<std::uint8_t, 4> first{};
  ASSERT_TRUE(readExact(file, first));
  EXPECT_EQ(first, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(readWord(file), -2);
  // A later one-byte read fails, so this short read also consumes the two remaining bytes.
  EXPECT_EQ(readWord(file), -1);  // only two bytes remain
  std::array<std::uint8_t, 1> more{};
  EXPECT_FALSE(readExact(file, more));
  // Two words and two bytes make 10 bytes.
  EXPECT_EQ(fileSize(path), 10);
  EXPECT_EQ(fileSize(folder.path("missing")), -1);
  EXPECT_EQ(fileSize(folder.root()), -1);
}

}  // namespace
}  // namespace qg
