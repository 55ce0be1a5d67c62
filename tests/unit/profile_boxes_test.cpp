/*
 * Checks how renaming and deleting a profile reaches the mail boxes that name it. Each test starts
 * from a fresh folder, where SetUp requires three built-in profiles to be created. It then creates
 * numbered boxes through addBox, runs one profile operation and reads each box's profile field
 * back through profileOf. Profile names are matched without regard to letter case.
 */
#include "engine/profile_boxes.h"

#include <gtest/gtest.h>

#include "engine/box_setup.h"
#include "engine/filter_profile.h"
#include "engine/mail_store.h"
#include "test_folder.h"

namespace qg {
namespace {

class ProfileBoxes : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test runs on a folder without the built-in
  // profiles.
  void SetUp() override { ASSERT_EQ(ensureBuiltinProfiles(home()), 3); }
  const std::string& home() const { return folder_.root(); }
  int addBox(const char* address, const char* profile) {
    NewBoxOptions options;
    options.profile = profile;
    options.password = "secret";
    // Returns the number createBox gives the new box; the tests expect 1, 2 and 3 in creation
    // order.
    return createBox(home(), address, options);
  }
  std::string profileOf(int n) {
    RecordFile box;
    EXPECT_TRUE(loadBox(home(), n, box));
    return box.getText(box_field::kProfile);
  }
  TestFolder folder_;
};

TEST_F(ProfileBoxes, RenameReachesEveryBoxNamingTheProfileInAnyCase) {
  ASSERT_EQ(addBox("a@example.org", "Standart 1"), 1);
  ASSERT_EQ(addBox("b@example.org", "standart 1"), 2);
  ASSERT_EQ(addBox("c@example.org", "Standart 2"), 3);
  // Boxes 1 and 2 match the old name apart from case, so 2 boxes change and box 3 keeps its own
  // profile.
  EXPECT_EQ(renameProfileInBoxes(home(), "Standart 1", "Home"), 2);
  EXPECT_EQ(profileOf(1), "Home");
  EXPECT_EQ(profileOf(2), "Home");
  EXPECT_EQ(profileOf(3), "Standart 2");
  // No box's text changes when the new name equals the old one, so the count is 0.
  EXPECT_EQ(renameProfileInBoxes(home(), "Home", "Home"), 0);
}

TEST_F(ProfileBoxes, DeleteBlanksTheUsersOnlyWhenNoProfileAnswersAnyMore) {
  ASSERT_EQ(addBox("a@example.org", "Standart 2"), 1);
  ASSERT_EQ(addBox("b@example.org", "Standart 3"), 2);
  const std::vector<ProfileUser> users = boxesUsingProfile(home(), "STANDART 2");
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].number, 1);
  EXPECT_EQ(users[0].address, "a@example.org");

  const auto file = findProfile(home(), "Standart 2");
  ASSERT_TRUE(file);
  // Returns 1, the number of boxes whose profile field was blanked.
  EXPECT_EQ(deleteProfile(home(), home(), *file), 1);
  EXPECT_EQ(profileOf(1), kNoProfileName);
  EXPECT_EQ(profileOf(2), "Standart 3");
  RecordFile box;
  EXPECT_EQ(checkBox(home(), 1, box), BoxCheck::ProfileNotFound);

  // A second profile answering to the same name keeps its boxes working.
  RecordFile twin;
  twin.setDirectory(home());
  twin.setName(*freeProfileFileName(home()));
  resetProfile(twin, 0);
  twin.setText("standart 3", profile_field::kName);
  ASSERT_TRUE(saveProfile(twin, home()));
  // Two profiles now answer to this name; whichever one findProfile picks, the other remains, so
  // no box is blanked.
  EXPECT_EQ(deleteProfile(home(), home(), *findProfile(home(), "Standart 3")), 0);
  EXPECT_EQ(profileOf(2), "Standart 3");
}

}  // namespace
}  // namespace qg
