/*
 * Walks the store's boxes in ascending number, loading each box.log and comparing its profile
 * field with a name letter case aside; renaming and blanking share one helper that saves each
 * matching box as soon as it is changed.
 */
#include "engine/profile_boxes.h"

#include <algorithm>

#include "engine/box_setup.h"
#include "engine/file_primitives.h"
#include "engine/filter_profile.h"
#include "engine/mail_store.h"
#include "engine/record_file.h"

namespace qg {

namespace {

// Every box number of storeDir, ascending.
std::vector<int> boxNumbers(const std::string& storeDir) {
  // A store whose boxes cannot be listed counts as one without boxes, so nothing is found or
  // changed.
  return boxNumbersIn(storeDir).value_or(std::vector<int>());
}

// Sets field 8 to value in every box that uses name.
int replaceProfileName(const std::string& storeDir, std::string_view name, std::string_view value) {
  int changed = 0;
  RecordFile record;
  for (const int n : boxNumbers(storeDir)) {
    if (!loadBox(storeDir, n, record)) continue;
    if (!sameTextIgnoringCase(record.getText(box_field::kProfile), name)) continue;
    record.setText(value, box_field::kProfile);
    if (!saveBoxRecord(record)) return -1;
    ++changed;
  }
  return changed;
}

}  // namespace

std::vector<ProfileUser> boxesUsingProfile(const std::string& storeDir, std::string_view name) {
  std::vector<ProfileUser> users;
  RecordFile record;
  for (const int n : boxNumbers(storeDir)) {
    if (!loadBox(storeDir, n, record)) continue;
    if (!sameTextIgnoringCase(record.getText(box_field::kProfile), name)) continue;
    users.push_back({n, record.getText(box_field::kAddress)});
  }
  return users;
}

int renameProfileInBoxes(const std::string& storeDir, std::string_view oldName,
                         std::string_view newName) {
  // Only exact equality skips the work: a rename that changes letter case alone, say "Home" to
  // "home", still rewrites every box.
  if (oldName == newName) return 0;
  return replaceProfileName(storeDir, oldName, newName);
}

int blankProfileInBoxes(const std::string& storeDir, std::string_view name) {
  return replaceProfileName(storeDir, name, kNoProfileName);
}

int deleteProfile(const std::string& listDir, const std::string& storeDir,
                  const std::string& fileName) {
  RecordFile profile;
  profile.setDirectory(listDir);
  profile.setName(fileName);
  // The name is read before the file goes; a profile that does not load is still removed, and then
  // no box is touched.
  const bool loaded = profile.load();
  const std::string name = loaded ? profile.getText(profile_field::kName) : std::string();
  if (!deleteFileRetry(listDir + "/" + fileName)) return -1;
  if (!loaded) return 0;
  // Listed after the removal, so the deleted file never matches itself.
  for (const ProfileEntry& other : listProfiles(listDir)) {
    if (sameTextIgnoringCase(other.name, name)) return 0;
  }
  return blankProfileInBoxes(storeDir, name);
}

}  // namespace qg
