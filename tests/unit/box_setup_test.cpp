/*
 * Tests how createBox numbers and fills new mailbox folders under a store folder, and how the box
 * record reads back. The BoxSetup fixture gives each test a fresh TestFolder as the store, and a
 * load helper that reads box n and fails the test when the box does not load. The tests cover
 * defaults derived from the address, reuse of free numbers, duplicate and placeholder addresses,
 * options that override defaults with clamping, POP3 TLS and port round trips, and the owner-only
 * mode of box.log.
 */
#include "engine/box_setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/mail_address.h"
#include "engine/mail_store.h"
#include "test_folder.h"

namespace qg {
namespace {

namespace fs = std::filesystem;

// Masks with 07777 so that file type bits drop out; a failed stat gives 0, which no expected mode
// equals.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class BoxSetup : public ::testing::Test {
 protected:
  const std::string& store() const { return folder_.root(); }
  // After a failed load this returns an empty record, so the failing EXPECT names the box number
  // while the later checks still run.
  RecordFile load(int n) {
    RecordFile box;
    EXPECT_TRUE(loadBox(store(), n, box)) << n;
    return box;
  }
  TestFolder folder_;
};

TEST_F(BoxSetup, NewBoxValuesFoldersAndMode) {
  // Blanks and the line break around the address are trimmed, and an empty store gives the new box
  // number 1.
  ASSERT_EQ(createBox(store(), "  Anna.K@mail.example.org \r\n"), 1);
  const std::string dir = boxDirectory(store(), 1);
  // Each box folder gets IN, OUT and TMP subfolders, and box.log is created with mode 0600.
  for (const char* sub : {"/IN", "/OUT", "/TMP"}) EXPECT_TRUE(fs::is_directory(dir + sub)) << sub;
  EXPECT_EQ(modeOf(dir + "/box.log"), 0600u);

  const RecordFile box = load(1);
  // Both servers take the part after the at sign, with ports 25 and 110, and POP3 uses STARTTLS;
  // the user is the part before it.
  EXPECT_EQ(box.getText(box_field::kSmtpHost), "mail.example.org");
  EXPECT_EQ(box.getShort(box_field::kSmtpPort), 25);
  EXPECT_EQ(box.getText(box_field::kPop3Host), "mail.example.org");
  EXPECT_EQ(box.getShort(box_field::kPop3Port), 110);
  EXPECT_EQ(boxPopTls(box), PopTls::StartTls);
  EXPECT_EQ(box.getText(box_field::kUser), "Anna.K");
  EXPECT_EQ(box.getText(box_field::kPassword), "");
  EXPECT_EQ(box.getShort(box_field::kInterval), 30);
  EXPECT_EQ(box.getText(box_field::kProfile), "Standart 1");
  EXPECT_EQ(box.getByte(box_field::kOption), 2);
  EXPECT_TRUE(box.getFlag(box_field::kEnabled));
  EXPECT_TRUE(box.getFlag(box_field::kCheckAtStart));
  EXPECT_EQ(box.getText(box_field::kAddress), "Anna.K@mail.example.org");
  // The extra address fields already exist with their types, even while they are empty.
  EXPECT_EQ(box.typeOf(box_field::kMoreAddresses), FieldType::Text);
  EXPECT_EQ(box.typeOf(box_field::kOwnAddressCount), FieldType::Byte);
  // An empty password keeps a new box from counting until the user sets one.
  RecordFile copy = box;
  EXPECT_EQ(checkBox(store(), -1, copy, {"Standart 1"}), BoxCheck::ShortPassword);
}

TEST_F(BoxSetup, NumberingAndDuplicates) {
  ASSERT_EQ(createBox(store(), "one@example.com"), 1);
  // A plain file named BOX_0002 occupies that number, so the next box skips to 3.
  std::ofstream(store() + "/BOX_0002") << "a stray file, not a box";
  ASSERT_EQ(createBox(store(), "two@example.com"), 3);
  fs::remove(store() + "/BOX_0002");
  // Moving box 3 to number 2 leaves 3 free, and createBox hands it out again: the lowest free
  // number is taken.
  fs::rename(boxDirectory(store(), 3), boxDirectory(store(), 2));
  ASSERT_EQ(createBox(store(), "three@example.com"), 3);
  fs::remove_all(boxDirectory(store(), 2));
  // Duplicates are found regardless of case and leading blanks, and the rejected creation leaves
  // no folder at number 2, the number it would have taken.
  EXPECT_EQ(createBox(store(), " ONE@Example.com"), kBoxDuplicateAddress);
  EXPECT_FALSE(fs::exists(boxDirectory(store(), 2)));
  EXPECT_EQ(createBox(store(), "four@example.com"), 2);

  // A folder whose box.log does not load gives its number away, and the new
  // box.log is made owner-only even though a file of that name was there.
  const std::string dir3 = boxDirectory(store(), 3);
  // Box 3's record is replaced with text that does not load, and its mode is widened to 0644.
  std::ofstream(dir3 + "/box.log") << "damaged";
  fs::permissions(dir3 + "/box.log", fs::perms(0644));
  EXPECT_EQ(createBox(store(), "three@example.com"), 3);
  EXPECT_EQ(modeOf(dir3 + "/box.log"), 0600u);
  EXPECT_EQ(load(3).getText(box_field::kAddress), "three@example.com");
}

TEST_F(BoxSetup, InvalidAddressGivesPlaceholders) {
  // An empty address is not valid, so the box gets the placeholder address, the user User and the
  // host example.com; the placeholder itself passes isValidMailbox.
  ASSERT_EQ(createBox(store(), ""), 1);
  const RecordFile box = load(1);
  EXPECT_EQ(box.getText(box_field::kAddress), kPlaceholderAddress);
  EXPECT_EQ(box.getText(box_field::kUser), "User");
  EXPECT_EQ(box.getText(box_field::kPop3Host), "example.com");
  std::string placeholder(kPlaceholderAddress);
  EXPECT_TRUE(isValidMailbox(placeholder));
  // A second box without an address would repeat the placeholder.
  EXPECT_EQ(createBox(store(), "x@"), kBoxDuplicateAddress);
}

TEST_F(BoxSetup, OptionsReplaceDefaults) {
  NewBoxOptions options;
  options.pop3Host = "pop.example.net";
  options.pop3Port = 995;
  options.user = "anna";
  // The password is kMaxPassword + 10 long and is cut to kMaxPassword; the interval 5000 is
  // clamped to kMaxInterval.
  options.password = std::string(kMaxPassword + 10, 'p');
  options.profile = "Standart 3";
  options.interval = 5000;
  options.checkAtStart = false;
  ASSERT_EQ(createBox(store(), "anna@example.org", options), 1);
  const RecordFile box = load(1);
  // The options leave the SMTP host unset, so it is still derived from the address.
  EXPECT_EQ(box.getText(box_field::kSmtpHost), "example.org");
  EXPECT_EQ(box.getText(box_field::kPop3Host), "pop.example.net");
  EXPECT_EQ(static_cast<std::uint16_t>(box.getShort(box_field::kPop3Port)), 995);
  EXPECT_EQ(box.getText(box_field::kUser), "anna");
  EXPECT_EQ(box.getText(box_field::kPassword), std::string(kMaxPassword, 'p'));
  EXPECT_EQ(boxPopTls(box), PopTls::Implicit);  // the POP3S port
  EXPECT_EQ(box.getText(box_field::kProfile), "Standart 3");
  EXPECT_EQ(box.getShort(box_field::kInterval), kMaxInterval);
  EXPECT_FALSE(box.getFlag(box_field::kCheckAtStart));
}

// A box.log written before the TLS field reads as clear text, so existing
// homes keep working; a value no mode has is never guessed at.
TEST(BoxServer, TlsFieldAndPortReadBack) {
  RecordFile box;
  EXPECT_EQ(boxPopTls(box), PopTls::None);
  for (const PopTls mode : {PopTls::None, PopTls::StartTls, PopTls::Implicit}) {
    setBoxPopTls(box, mode);
    EXPECT_EQ(boxPopTls(box), mode);
    EXPECT_EQ(parsePopTls(popTlsName(mode)), mode);
  }
  // Byte 3 matches no mode, so boxPopTls gives nullopt, and parsePopTls does not accept STARTTLS
  // in capitals.
  box.setByte(3, box_field::kPop3Tls);
  EXPECT_EQ(boxPopTls(box), std::nullopt);
  EXPECT_EQ(parsePopTls("STARTTLS"), std::nullopt);
  // Ports above 32767, up to 65535, must come back unchanged through setBoxPop3Port and
  // boxPop3Port.
  for (const std::uint16_t port : {1, 110, 995, 32767, 32768, 37047, 65535}) {
    setBoxPop3Port(box, port);
    EXPECT_EQ(boxPop3Port(box), port);
  }
  EXPECT_TRUE(isLoopbackHost("127.0.0.1"));
  EXPECT_TRUE(isLoopbackHost("127.8.0.2"));
  EXPECT_TRUE(isLoopbackHost("::1"));
  EXPECT_TRUE(isLoopbackHost("localhost"));
  EXPECT_FALSE(isLoopbackHost("128.0.0.1"));
  EXPECT_FALSE(isLoopbackHost("pop.example.org"));
}

TEST_F(BoxSetup, NoFreeNumberAndCannotCreate) {
  ASSERT_EQ(createBox(store(), "first@example.com"), 1);
  // The same box.log copied into every other number (the file is tied to its
  // name, not its folder) fills 1..499 without 499 separate creations.
  const std::string first = boxDirectory(store(), 1) + "/box.log";
  for (int n = 2; n <= kMaxNewBoxNumber; ++n) {
    const std::string dir = boxDirectory(store(), n);
    fs::create_directories(dir);
    fs::copy_file(first, dir + "/box.log");
  }
  // With every number from 1 to kMaxNewBoxNumber holding a loadable record, no number is free;
  // deleting box 321's record frees exactly that number.
  EXPECT_EQ(createBox(store(), "last@example.com"), kBoxNoFreeNumber);
  fs::remove(boxDirectory(store(), 321) + "/box.log");
  EXPECT_EQ(createBox(store(), "last@example.com"), 321);

  const std::string plainFile = folder_.path("not-a-folder");
  std::ofstream(plainFile) << "x";
  // A store path that is a plain file cannot hold box folders, so creation gives kBoxCannotCreate.
  EXPECT_EQ(createBox(plainFile, "ab@example.com"), kBoxCannotCreate);
}

TEST_F(BoxSetup, SaveCreatesOwnerOnlyFile) {
  fs::create_directories(store() + "/BOX_0005");
  RecordFile box;
  box.setDirectory(store() + "/BOX_0005");
  box.setName("box.log");
  box.setText("secret", box_field::kPassword);
  // Saving twice checks that both creating and overwriting box.log end with mode 0600.
  ASSERT_TRUE(saveBoxRecord(box));
  EXPECT_EQ(modeOf(store() + "/BOX_0005/box.log"), 0600u);
  ASSERT_TRUE(saveBoxRecord(box));
  EXPECT_EQ(modeOf(store() + "/BOX_0005/box.log"), 0600u);
}

}  // namespace
}  // namespace qg
