/*
 * Implements the profile group's list, reset, ensure-builtin, rename and delete subcommands for
 * the filter profiles in a home folder. Each run function resolves the home with commandHome and,
 * where a name is given, finds the profile through profileNamed: an exact match first, then one
 * ignoring letter case. The profile is loaded into a RecordFile, changed and written back with
 * saveProfile. list, reset and rename print the result with profileLine, one JSON object per line.
 * Names arrive as UTF-8 and are converted to Windows-1251 before they are compared or stored, and
 * converted back for output.
 */
#include "app/qgctl/profile_command.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/qgctl/command_support.h"
#include "engine/filter_profile.h"
#include "engine/mail_store.h"
#include "engine/profile_boxes.h"
#include "text/charsets.h"

namespace qg::qgctl {

namespace {

// {"file": "f_0001.log", "name": "Standart 1", "rules": 13}
std::string profileLine(const std::string& fileName, const RecordFile& profile) {
  nlohmann::ordered_json line;
  line["file"] = fileName;
  line["name"] = windows1251ToUtf8(profile.getText(profile_field::kName));
  // The rule count is the size of whatever profileRules returns for the loaded profile.
  line["rules"] = profileRules(profile).size();
  return jsonLine(line);
}

int runList(const CommandContext& context) {
  const auto home = commandHome(context, false);
  if (!home) return kExitFailure;
  std::string out;
  // One RecordFile is reused for every entry: the directory is set once and only the name changes
  // before each load.
  RecordFile profile;
  profile.setDirectory(*home);
  for (const ProfileEntry& entry : listProfiles(*home)) {
    profile.setName(entry.fileName);
    // A file that vanished or was damaged since the listing is left out as
    // the listing leaves out the others.
    if (!profile.load()) continue;
    out += profileLine(entry.fileName, profile);
    out += '\n';
  }
  std::cout << out << std::flush;
  return kExitOk;
}

// The profile named name: the first whose name is the same byte for byte,
// else the first that differs only in letter case (boxes find their profile
// that way).
std::optional<ProfileEntry> profileNamed(const std::string& home, const std::string& name) {
  // On an exact match the typed name is the stored name, so it is returned as it stands.
  if (auto exact = findProfile(home, name)) return ProfileEntry{*exact, name};
  for (ProfileEntry& entry : listProfiles(home)) {
    // Listing order decides which profile wins when several differ from the name only in letter
    // case.
    if (sameTextIgnoringCase(entry.name, name)) return std::move(entry);
  }
  return std::nullopt;
}

int runReset(const CommandContext& context, const std::string& nameArgument) {
  // The length limit is checked after conversion, so it counts stored Windows-1251 bytes: a
  // Cyrillic letter takes two bytes in UTF-8 but one once converted.
  const std::string name = utf8ToWindows1251(nameArgument);
  if (name.empty() || name.size() > kMaxUniqueNameBytes) {
    return complain("NAME must have 1 to " + std::to_string(kMaxUniqueNameBytes) + " characters",
                    kExitUsage);
  }
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;

  RecordFile profile;
  profile.setDirectory(*home);
  std::optional<std::string> fileName;
  // When an existing profile is found, its stored spelling replaces the typed one, so a reset with
  // different letter case leaves the name's case as it was.
  std::string storedName = name;
  if (const std::optional<ProfileEntry> found = profileNamed(*home, name)) {
    fileName = found->fileName;
    storedName = found->name;
    profile.setName(*fileName);
    if (!profile.load()) return complain(*fileName + " cannot be read", kExitFailure);
  } else {
    // No match: the profile becomes a new file under the first free profile file name, and the
    // typed name is stored.
    fileName = freeProfileFileName(*home);
    if (!fileName) return complain("no free profile number in " + *home, kExitFailure);
    profile.setName(*fileName);
  }
  // A result of 0 is taken as "not a built-in name" by the check below.
  const int builtin = builtinProfileNumber(name);
  resetProfile(profile, builtin);
  // A reset clears the name of any profile that is not built in; the profile
  // asked for by name keeps its name, or the next reset by that name would
  // find nothing and make yet another profile.
  if (builtin == 0) profile.setText(storedName, profile_field::kName);
  // saveProfile's optional result is used only as success or failure here.
  if (!saveProfile(profile, *home)) return complain(*fileName + " cannot be written", kExitFailure);
  std::cout << profileLine(*fileName, profile) << std::endl;
  return kExitOk;
}

int runEnsureBuiltin(const CommandContext& context) {
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  // A negative count is a failure; otherwise the number of profiles created is printed, which may
  // be 0.
  const int created = ensureBuiltinProfiles(*home);
  if (created < 0) return complain("cannot create the built-in profiles in " + *home, kExitFailure);
  std::cout << created << std::endl;
  return kExitOk;
}

// "BOX_0001 (anna@example.org), BOX_0003 (...)"
std::string boxListText(const std::vector<ProfileUser>& users) {
  std::string text;
  for (const ProfileUser& user : users) {
    if (!text.empty()) text += ", ";
    char folder[16];
    // At least four digits, zero padded: number 3 gives BOX_0003. Sixteen bytes hold "BOX_" plus
    // any int, sign included, and the terminator.
    std::snprintf(folder, sizeof folder, "BOX_%04d", user.number);
    text += std::string(folder) + " (" + windows1251ToUtf8(user.address) + ")";
  }
  return text;
}

int runRename(const CommandContext& context, const std::string& oldArgument,
              const std::string& newArgument) {
  // Same limit in stored bytes as reset, checked before the home is looked up.
  const std::string newName = utf8ToWindows1251(newArgument);
  if (newName.empty() || newName.size() > kMaxUniqueNameBytes) {
    return complain("NEW must have 1 to " + std::to_string(kMaxUniqueNameBytes) + " characters",
                    kExitUsage);
  }
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  const std::optional<ProfileEntry> found = profileNamed(*home, utf8ToWindows1251(oldArgument));
  if (!found) return complain("no profile named '" + oldArgument + "'", kExitFailure);
  RecordFile profile;
  profile.setDirectory(*home);
  profile.setName(found->fileName);
  if (!profile.load()) return complain(found->fileName + " cannot be read", kExitFailure);
  profile.setText(newName, profile_field::kName);
  // The name that saveProfile returns, which may differ from NEW, is the one written into the
  // boxes below.
  const std::optional<std::string> stored = saveProfile(profile, *home);
  if (!stored) return complain(found->fileName + " cannot be written", kExitFailure);
  // The profile is saved before the boxes are changed, so when a box.log fails the profile already
  // has its new name and only some boxes still carry the old one.
  if (renameProfileInBoxes(*home, found->name, *stored) < 0) {
    return complain("a box.log could not be written; some boxes still name '" + oldArgument + "'",
                    kExitFailure);
  }
  std::cout << profileLine(found->fileName, profile) << std::endl;
  return kExitOk;
}

int runDelete(const CommandContext& context, const std::string& nameArgument, bool force) {
  const auto home = commandHome(context, true);
  if (!home) return kExitFailure;
  const std::optional<ProfileEntry> found = profileNamed(*home, utf8ToWindows1251(nameArgument));
  if (!found) return complain("no profile named '" + nameArgument + "'", kExitFailure);
  // The users are collected before deletion so that the warning after a forced delete can still
  // name them.
  const std::vector<ProfileUser> users = boxesUsingProfile(*home, found->name);
  if (!users.empty() && !force) {
    return complain("'" + nameArgument + "' is used by " + boxListText(users) +
                        "; those boxes would be left without a profile and not be checked. "
                        "Give them another profile first, or add --force",
                    kExitFailure);
  }
  // deleteProfile's result: negative on failure, otherwise how many boxes were left naming no
  // profile.
  const int blanked = deleteProfile(*home, *home, found->fileName);
  if (blanked < 0) return complain(found->fileName + " cannot be removed", kExitFailure);
  if (blanked > 0) {
    // Printed as a warning only; complain's result is ignored and the exit status stays kExitOk.
    complain("warning: " + boxListText(users) + " now name no profile", kExitOk);
  }
  return kExitOk;
}

}  // namespace

void addProfileCommands(CLI::App& app, CommandContext& context) {
  CLI::App* group = app.add_subcommand("profile", "List, reset or create filter profiles");
  group->require_subcommand(1);
  // The reset NAME, the rename OLD and the delete NAME share this string; require_subcommand(1)
  // makes exactly one subcommand run, so only one of them fills it.
  auto name = std::make_shared<std::string>();

  CLI::App* list =
      group->add_subcommand("list", "One JSON object per profile: file, name and number of rules");
  list->callback([&context] { context.exitCode = runList(context); });

  CLI::App* reset = group->add_subcommand(
      "reset",
      "Reset the profile of that name to the defaults (a built-in name to that built-in "
      "profile), creating it when missing; prints it as profile list does");
  reset->add_option("NAME", *name, "Name of the profile (letter case does not matter)")->required();
  reset->callback([name, &context] { context.exitCode = runReset(context, *name); });

  CLI::App* ensure = group->add_subcommand(
      "ensure-builtin", "Create the built-in profiles that are missing; prints how many");
  ensure->callback([&context] { context.exitCode = runEnsureBuiltin(context); });

  auto newName = std::make_shared<std::string>();
  CLI::App* rename = group->add_subcommand(
      "rename",
      "Rename a profile (made unique as the setup does) and every box that uses it; prints it as "
      "profile list does");
  rename->add_option("OLD", *name, "Current name (letter case does not matter)")->required();
  rename->add_option("NEW", *newName, "New name")->required();
  rename->callback(
      [name, newName, &context] { context.exitCode = runRename(context, *name, *newName); });

  // Stays false unless --force is given to delete.
  auto force = std::make_shared<bool>(false);
  CLI::App* remove = group->add_subcommand(
      "delete",
      "Delete a profile; refused while boxes use it unless --force (they then name no profile)");
  remove->add_option("NAME", *name, "Name of the profile (letter case does not matter)")
      ->required();
  remove->add_flag("--force", *force, "Delete even when boxes use it");
  remove->callback(
      [name, force, &context] { context.exitCode = runDelete(context, *name, *force); });
}

}  // namespace qg::qgctl
