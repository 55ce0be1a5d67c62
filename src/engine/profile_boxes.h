// The boxes' side of renaming and deleting a filter profile: a box names its
// profile in "box.log" field 8 (compared without regard to letter case, as a
// box finds its profile), so a renamed profile must be renamed there, and a
// deleted one leaves its boxes without a profile. Shared by the setup
// window's profile page and qgctl; for callers that have stopped the workers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qg {

// What a box holds in field 8 once its profile is deleted: five blanks.
inline constexpr std::string_view kNoProfileName = "     ";

// A box that uses a profile.
struct ProfileUser {
  int number = 0;
  std::string address;  // field 15
};

// The boxes (every "BOX_nnnn" whose box.log loads, in ascending number) whose
// field 8 equals name letter case aside.
std::vector<ProfileUser> boxesUsingProfile(const std::string& storeDir, std::string_view name);

// Writes newName into field 8 of every box that uses oldName, unless
// oldName and newName are the same text. Returns the number of boxes
// changed, or -1 when a box.log could not be saved (boxes saved before stay
// changed).
int renameProfileInBoxes(const std::string& storeDir, std::string_view oldName,
                         std::string_view newName);

// Writes kNoProfileName into field 8 of every box that uses name. Returns
// the number of boxes changed, or -1 as above.
int blankProfileInBoxes(const std::string& storeDir, std::string_view name);

// Removes the profile file fileName from listDir and blanks its name in the
// boxes that use it, unless another remaining profile still answers to that
// name (letter case aside): then the boxes keep finding a profile. Returns
// the boxes blanked, or -1 when the file could not be removed or a box not
// saved.
int deleteProfile(const std::string& listDir, const std::string& storeDir,
                  const std::string& fileName);

}  // namespace qg
