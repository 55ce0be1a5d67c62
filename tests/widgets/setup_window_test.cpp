// The setup window's pages driven as a user would, on a temporary home: the
// box page against the engine's own box creation (what qgctl box add does),
// the profile page's renames and rule rows, and the list pages' bytes.
#include "engine/filter_profile.h"

#include "ui/setup/setup_window.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "engine/box_setup.h"
#include "engine/filter_lists.h"
#include "engine/mail_store.h"
#include "engine/profile_boxes.h"
#include "engine/settings_defaults.h"
#include "support/fake_pop_server.h"
#include "text/charsets.h"
#include "ui/setup/box_page.h"
#include "ui/setup/list_page.h"
#include "ui/setup/profile_page.h"
#include "ui/toolkit/ui_text.h"
#include "uicore/setup_text_ids.h"
#include "unit/test_folder.h"

namespace qg::ui {
namespace {

namespace t = uicore::text;

void writeFile(const std::string& path, const std::string& bytes) {
  // Missing parent folders are made first, so a file deep in a box folder, such as under OUT, can
  // be written in one call.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A home with set.log, the built-in profiles, the English texts and dialogs
// that record what they were asked and answer as told.
class SetupWindowTest : public ::testing::Test {
 protected:
  SetupWindowTest() {
    // Program, store and list folders all point at the home before the default settings for the
    // assumed screen are filled and saved, the English texts loaded and the three built-in
    // profiles made.
    state.paths.setProgramDir(home.root());
    state.paths.setStoreDir(home.root());
    state.paths.setListDir(home.root());
    state.attachSettings();
    fillDefaultSettings(state.settings, home.root(), kAssumedScreen);
    EXPECT_TRUE(state.settings.save());
    EXPECT_EQ(language.load(QG_LANGUAGE_DAT, 'e'), kLanguageLoaded);
    EXPECT_EQ(ensureBuiltinProfiles(home.root()), 3);
    // No dialog is shown: ask records its question and returns answer, tell records its notice,
    // and openFile returns chosenFile, so a test sets these before the action that triggers them.
    dialogs.ask = [this](QWidget*, const QString& text, QMessageBox::Icon) {
      asked.push_back(text);
      return answer;
    };
    dialogs.tell = [this](QWidget*, const QString& text, QMessageBox::Icon) {
      told.push_back(text);
    };
    dialogs.openFile = [this](QWidget*, const QString&, const QString&) { return chosenFile; };
  }
  std::unique_ptr<SetupWindow> window() {
    // Each call builds a new window on the same state, so it reads whatever is on disk at that
    // moment.
    return std::make_unique<SetupWindow>(state, language, dialogs);
  }
  int addBox(const std::string& address, NewBoxOptions options = {}) {
    // A box made without a password gets "secret", so helper boxes always carry one.
    if (!options.password) options.password = "secret";
    return createBox(home.root(), address, options);
  }
  // Dialog texts are compared with the language text of the same number rather than spelled out.
  QString text(std::uint32_t number) const { return languageText(language, number); }
  // As typed: each character through the field's validator.
  static void type(QLineEdit* field, const QString& value) {
    // Clearing first and inserting one character at a time sends each character through the
    // field's validator, which setText would skip.
    field->clear();
    for (const QChar c : value) field->insert(QString(c));
  }

  TestFolder home;
  EngineState state;
  LanguageTable language;
  SetupDialogs dialogs;
  // Returned by every question; true unless a test sets it to false, so a confirming dialog
  // answers Yes by default.
  bool answer = true;
  QString chosenFile;
  std::vector<QString> asked;
  std::vector<QString> told;
};

// Every field of a record as (number, type, value) in stored order.
std::vector<StoredField> fieldsOf(const std::string& dir) {
  // The box record in that folder, loaded and returned field by field so two boxes can be compared
  // in stored order.
  RecordFile record;
  record.setDirectory(dir);
  record.setName(std::string(kBoxRecordName));
  EXPECT_TRUE(record.load()) << dir;
  return record.fields();
}

TEST_F(SetupWindowTest, ABoxMadeOnThePageEqualsTheOneTheCommandLineMakes) {
  // A second home where createBox builds the reference box from the options the command line would
  // pass.
  TestFolder other;
  ASSERT_EQ(ensureBuiltinProfiles(other.root()), 3);
  NewBoxOptions options;  // qgctl box add anna@mail.example.org --pop3 pop.example.org:1110
  options.pop3Host = "pop.example.org";  //   --user anna --password s3cret
  options.pop3Port = 1110;
  options.user = "anna";
  options.password = "s3cret";
  options.profile = std::string(kDefaultProfile);
  options.checkAtStart = true;
  ASSERT_EQ(createBox(other.root(), "anna@mail.example.org", options), 1);

  auto setup = window();
  BoxPage* page = setup->boxPage();
  // In the empty home New takes box 1 and tells one notice ending with that box's folder.
  page->newButton()->click();
  ASSERT_EQ(page->selectedBox(), 1);
  ASSERT_EQ(told.size(), 1u);  // the placeholder's notice with the folder
  EXPECT_TRUE(told[0].endsWith(QString::fromStdString(boxDirectory(home.root(), 1))));
  // Save stays off until the address field holds a value.
  EXPECT_FALSE(page->saveButton()->isEnabled());
  type(page->addressField(), "anna@mail.example.org");
  EXPECT_TRUE(page->saveButton()->isEnabled());
  type(page->smtpHostField(), "mail.example.org");
  type(page->pop3HostField(), "pop.example.org");
  type(page->pop3PortField(), "1110");
  type(page->userField(), "anna");
  type(page->passwordField(), "s3cret");
  page->saveButton()->click();
  // After saving nothing is pending, so Save turns off again.
  EXPECT_FALSE(page->saveButton()->isEnabled());

  const auto made = fieldsOf(boxDirectory(home.root(), 1));
  const auto wanted = fieldsOf(boxDirectory(other.root(), 1));
  // Both records must hold the same fields in the same order, with equal number, type, value and
  // text for each.
  ASSERT_EQ(made.size(), wanted.size());
  for (std::size_t k = 0; k < made.size(); ++k) {
    EXPECT_EQ(made[k].number, wanted[k].number);
    EXPECT_EQ(made[k].type, wanted[k].type) << made[k].number;
    EXPECT_EQ(made[k].value, wanted[k].value) << made[k].number;
    EXPECT_EQ(made[k].text, wanted[k].text) << made[k].number;
  }
  RecordFile box;
  // The saved box must also pass the engine's own check.
  EXPECT_EQ(checkBox(home.root(), 1, box), BoxCheck::Valid);
  EXPECT_EQ(page->list()->item(0, BoxPage::Address)->text(), "anna@mail.example.org");
}

TEST_F(SetupWindowTest, NewBoxTakesTheLowestFreeNumberAndNeverDuplicates) {
  ASSERT_EQ(addBox("one@example.org"), 1);
  ASSERT_EQ(addBox("two@example.org"), 2);
  ASSERT_EQ(addBox("three@example.org"), 3);
  // Removing box 2 leaves a gap between 1 and 3.
  ASSERT_EQ(removeBox(home.root(), 2), BoxRemoval::Removed);
  auto setup = window();
  BoxPage* page = setup->boxPage();
  // newBox fills the gap with 2 rather than taking 4, and selects the new box with the address
  // already filled in.
  EXPECT_EQ(page->newBox("new@example.org"), 2);
  EXPECT_EQ(page->selectedBox(), 2);
  EXPECT_EQ(page->addressField()->text(), "new@example.org");
  EXPECT_TRUE(told.empty());  // a valid address needs no notice
  // The same address with blanks around it and other letter case counts as a duplicate:
  // kBoxDuplicateAddress is returned and no box 4 folder is made.
  EXPECT_EQ(page->newBox(" NEW@Example.org "), kBoxDuplicateAddress);
  EXPECT_FALSE(std::filesystem::exists(boxDirectory(home.root(), 4)));
  EXPECT_EQ(page->list()->rowCount(), 3);
}

TEST_F(SetupWindowTest, DeleteIsRefusedWhileMailWaitsAndAsksOtherwise) {
  ASSERT_EQ(addBox("one@example.org"), 1);
  ASSERT_EQ(addBox("two@example.org"), 2);
  // One file in box 1's OUT folder is waiting mail, and the list shows it as out=1.
  writeFile(boxDirectory(home.root(), 1) + "/OUT/00000000.msg", "x");
  auto setup = window();
  BoxPage* page = setup->boxPage();
  ASSERT_EQ(page->selectedBox(), 1);
  EXPECT_EQ(page->list()->item(0, BoxPage::Counts)->text(), "out=1");
  // While mail waits Delete only tells why, asks nothing and keeps the folder.
  page->deleteButton()->click();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], text(t::kBoxHoldsMail));
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(std::filesystem::exists(boxDirectory(home.root(), 1)));

  page->list()->setCurrentCell(1, 0);
  // Box 2 has no mail, so Delete asks; No keeps the folder, and Yes removes it, leaving one row
  // with box 1 selected.
  answer = false;
  page->deleteButton()->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], text(t::kDeleteBoxQuestion));
  EXPECT_TRUE(std::filesystem::exists(boxDirectory(home.root(), 2)));
  answer = true;
  page->deleteButton()->click();
  EXPECT_FALSE(std::filesystem::exists(boxDirectory(home.root(), 2)));
  EXPECT_EQ(page->list()->rowCount(), 1);
  EXPECT_EQ(page->selectedBox(), 1);
}

TEST_F(SetupWindowTest, CancelShowsTheSavedValuesAndRowChangeAsks) {
  ASSERT_EQ(addBox("one@example.org"), 1);
  ASSERT_EQ(addBox("two@example.org"), 2);
  auto setup = window();
  BoxPage* page = setup->boxPage();
  // An edit enables Cancel, which restores the saved user "one" and turns Save off.
  type(page->userField(), "edited");
  EXPECT_TRUE(page->cancelButton()->isEnabled());
  page->cancelButton()->click();
  EXPECT_EQ(page->userField()->text(), "one");
  EXPECT_FALSE(page->saveButton()->isEnabled());

  // A character without a Windows-1251 form is refused as it is typed.
  type(page->userField(), QStringLiteral("ab\u2713c"));
  // The check mark has no Windows-1251 form, so only a, b and c remain.
  EXPECT_EQ(page->userField()->text(), "abc");

  // Leaving the row asks; No discards, Yes saves.
  answer = false;
  // Moving to row 1 with an unsaved edit asks once; the No answer leaves box 1's saved user
  // unchanged.
  page->list()->setCurrentCell(1, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], text(t::kBoxChangedQuestion));
  RecordFile box;
  ASSERT_TRUE(loadBox(home.root(), 1, box));
  EXPECT_EQ(box.getText(box_field::kUser), "one");
  answer = true;
  // With Yes, leaving box 2's row saves its user as Windows-1251 bytes.
  type(page->userField(), QStringLiteral("Пётр"));
  page->list()->setCurrentCell(0, 0);
  ASSERT_TRUE(loadBox(home.root(), 2, box));
  EXPECT_EQ(box.getText(box_field::kUser), utf8ToWindows1251("Пётр"));
  EXPECT_FALSE(box.typeOf(box_field::kSmtpUser));  // nothing given: not written

  // The outgoing server's log-in and TLS mode, written once given.
  type(page->smtpUserField(), "mailer");
  // TLS choice index 2 is stored as implicit TLS, and the outgoing user is written once a value is
  // given.
  page->smtpTlsChoice()->setCurrentIndex(2);
  ASSERT_TRUE(page->save());
  ASSERT_TRUE(loadBox(home.root(), 1, box));
  EXPECT_EQ(box.getText(box_field::kSmtpUser), "mailer");
  EXPECT_EQ(boxSmtpTls(box), PopTls::Implicit);
}

TEST_F(SetupWindowTest, ProfileRenameReachesTheBoxesAndDeleteNamesThem) {
  NewBoxOptions options;
  // Box 1 uses the second built-in profile, which is row 1 of the profile list.
  options.profile = "Standart 2";
  ASSERT_EQ(addBox("one@example.org", options), 1);
  auto setup = window();
  ProfilePage* page = setup->profilePage();
  ASSERT_EQ(page->profileList()->count(), 3);
  page->profileList()->setCurrentRow(1);
  ASSERT_EQ(page->nameField()->text(), "Standart 2");
  type(page->nameField(), QStringLiteral("Домашний"));
  // Saving the rename rewrites the profile name in the box that uses it and in the box page's
  // list.
  ASSERT_TRUE(page->save());
  RecordFile box;
  ASSERT_TRUE(loadBox(home.root(), 1, box));
  EXPECT_EQ(box.getText(box_field::kProfile), utf8ToWindows1251("Домашний"));
  EXPECT_EQ(setup->boxPage()->list()->item(0, BoxPage::Profile)->text(),
            QStringLiteral("Домашний"));

  // Deleting it names the box that uses it before anything happens.
  answer = false;
  page->deleteProfile();
  ASSERT_EQ(asked.size(), 1u);
  // The question names the box by folder name and address; after No the profile still exists.
  EXPECT_TRUE(asked[0].contains("BOX_0001")) << asked[0].toStdString();
  EXPECT_TRUE(asked[0].contains("one@example.org"));
  EXPECT_TRUE(findProfile(home.root(), utf8ToWindows1251("Домашний")));
  answer = true;
  page->deleteProfile();
  ASSERT_TRUE(loadBox(home.root(), 1, box));
  // With Yes the profile is gone and the box's profile field holds kNoProfileName.
  EXPECT_EQ(box.getText(box_field::kProfile), kNoProfileName);

  // Leaving without a usable box asks first, saying why.
  answer = false;
  setup->show();
  setup->close();
  // With No the window stays open, and the question says that the profile was not found.
  EXPECT_TRUE(setup->isVisible());
  EXPECT_TRUE(asked.back().contains("profile not found")) << asked.back().toStdString();
}

TEST_F(SetupWindowTest, RuleRowsAndRunOrderStayTogetherAfterAddsAndRemoves) {
  auto setup = window();
  ProfilePage* page = setup->profilePage();
  page->profileList()->setCurrentRow(0);  // Standart 1: thirteen rules
  ASSERT_EQ(page->ruleList()->count(), 13);
  EXPECT_EQ(page->ruleList()->item(0)->text(), text(t::kFirstRuleType + 0));
  // While rules are being edited the profile list is disabled.
  page->ruleEditingBox()->setChecked(true);
  EXPECT_FALSE(page->profileList()->isEnabled());
  page->ruleList()->setCurrentRow(2);
  // Removes the third rule, then the first, then appends a score rule at the end: 13 - 2 + 1
  // leaves 12 rules.
  page->removeSelectedRule();
  page->ruleList()->setCurrentRow(0);
  page->removeSelectedRule();
  page->addRule(rule_type::kScore);
  page->ruleList()->setCurrentRow(4);
  // Mode index 3 is set on the fifth row and must be saved in that rule's mode byte.
  page->modeChoice()->setCurrentIndex(3);
  ASSERT_TRUE(page->save());

  RecordFile profile;
  profile.setDirectory(home.root());
  profile.setName(*findProfile(home.root(), "Standart 1"));
  ASSERT_TRUE(profile.load());
  const std::vector<ProfileRule> rules = profileRules(profile);
  ASSERT_EQ(rules.size(), 12u);
  // For each i from 0 to 98 the byte at kRunOrder + i must equal the byte at field i.
  for (std::size_t i = 0; i < 99; ++i) {
    EXPECT_EQ(profile.getByte(profile_field::kRunOrder + static_cast<std::uint32_t>(i)),
              profile.getByte(static_cast<std::uint32_t>(i)))
        << i;
  }
  EXPECT_EQ(rules.back().type, rule_type::kScore);
  EXPECT_EQ(profile.getByte(rules[4].base() + rule_field::kMode), 3);
}

TEST_F(SetupWindowTest, TheRequestTemplateTakesBackACharacterWithoutAForm) {
  auto setup = window();
  ProfilePage* page = setup->profilePage();
  // The first QPlainTextEdit found on the profile page holds the request template.
  auto* edit = page->findChild<QPlainTextEdit*>();
  ASSERT_NE(edit, nullptr);
  edit->setPlainText(QStringLiteral("Text:{Привет}"));
  // The check mark has no Windows-1251 form, so the editor takes it back; the saved template is
  // the Windows-1251 form of the Cyrillic text.
  edit->insertPlainText(QStringLiteral("\u2713"));
  EXPECT_EQ(edit->toPlainText(), QStringLiteral("Text:{Привет}"));
  ASSERT_TRUE(page->save());
  RecordFile profile;
  profile.setDirectory(home.root());
  profile.setName(*findProfile(home.root(), "Standart 1"));
  ASSERT_TRUE(profile.load());
  EXPECT_EQ(profile.getText(profile_field::kRequestTemplate), utf8ToWindows1251("Text:{Привет}"));
}

TEST_F(SetupWindowTest, ListEditsKeepTheBytesThePageDoesNotShow) {
  // A domain record with bytes behind its text's terminator and in the
  // byte the analysis never reads.
  std::vector<std::uint8_t> payload(kListCountBytes + DomainEntry::kRecordBytes, 0);
  // The payload starts with kListCountBytes of count, here 1, then one record of
  // DomainEntry::kRecordBytes; byte 1 holds 11, the length of example.org, whose text starts at
  // byte 3.
  payload[0] = 1;
  std::uint8_t* record = payload.data() + kListCountBytes;
  record[0] = list_colour::kWhite;
  record[1] = 11;
  record[2] = 0x5A;
  const std::string domain = "example.org";
  std::copy(domain.begin(), domain.end(), record + 3);
  record[3 + 20] = 0x77;  // behind the terminator
  ASSERT_TRUE(saveListPayload(home.root(), kDomainListFile, payload));

  auto setup = window();
  ListPage* page = setup->listPage(3);
  ASSERT_EQ(page->table()->rowCount(), 1);
  auto* colour = qobject_cast<QComboBox*>(page->table()->cellWidget(0, 0));
  ASSERT_NE(colour, nullptr);
  colour->setCurrentIndex(1);  // black
  // A new entry becomes row 1 and gets its text in column 1.
  page->addEntry();
  page->table()->item(1, 1)->setText("spam.example");
  ASSERT_TRUE(page->save());

  const auto stored = readListPayload(home.root(), kDomainListFile);
  ASSERT_TRUE(stored);
  // Two records now; the first must match the original byte for byte apart from its colour, so
  // byte 2 and the byte behind the terminator survive the save.
  ASSERT_EQ(stored->size(), kListCountBytes + 2 * DomainEntry::kRecordBytes);
  std::vector<std::uint8_t> want(payload.begin() + kListCountBytes, payload.end());
  want[0] = list_colour::kBlack;
  EXPECT_TRUE(std::equal(want.begin(), want.end(), stored->begin() + kListCountBytes));
  const auto entries = decodeList<DomainEntry>(*stored);
  EXPECT_EQ(entries[1].text, "spam.example");
  // An added entry starts white.
  EXPECT_EQ(entries[1].colour, list_colour::kWhite);
}

TEST_F(SetupWindowTest, ImportStoresWindows1251NamesAndSaysWhereItStopped) {
  const std::string path = home.path("import.txt");
  writeFile(path,
            "Иван Петров <ivan@example.ru>\nAnna <anna@example.org>\nbad\x01line\n"
            "Late <late@example.org>\n");
  auto setup = window();
  ListPage* page = setup->listPage(0);
  chosenFile = QString::fromStdString(path);
  page->importButton()->click();
  ASSERT_EQ(page->table()->rowCount(), 2);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].contains("line 3")) << told[0].toStdString();
  ASSERT_TRUE(page->save());
  const auto entries = decodeList<AddressEntry>(*readListPayload(home.root(), kAddressListFile));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].address, "ivan@example.ru");
  // The Cyrillic name is stored as Windows-1251 bytes.
  EXPECT_EQ(entries[1].name, utf8ToWindows1251("Иван Петров"));
}

TEST_F(SetupWindowTest, ClosingStoresTheWindowStateAndAsksForUnsavedPages) {
  ASSERT_EQ(addBox("one@example.org"), 1);
  auto setup = window();
  bool finished = false;
  QObject::connect(setup.get(), &SetupWindow::finished, [&] { finished = true; });
  // The tab indexes and list page 3's show choice are what closing must write to the settings
  // file.
  setup->upperTabs()->setCurrentIndex(2);
  setup->lowerTabs()->setCurrentIndex(3);
  setup->listPage(3)->showChoice()->button(3)->setChecked(true);
  type(setup->boxPage()->userField(), "changed");
  // An unsaved box edit makes close ask once; after No the window still finishes and the state is
  // stored.
  answer = false;
  setup->show();
  setup->close();
  EXPECT_TRUE(finished);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], text(t::kBoxChangedQuestion));
  RecordFile settings;
  settings.setDirectory(home.root());
  settings.setName(std::string(kSettingsFile));
  ASSERT_TRUE(settings.load());
  EXPECT_EQ(settings.getByte(uicore::setup_field::kUpperTab), 2);
  EXPECT_EQ(settings.getByte(uicore::setup_field::kLowerTab), 3);
  // The show choice is a byte at offset 4 of list page 3's settings fields, while the field at
  // offset 2 of the box list is a short.
  EXPECT_EQ(settings.getByte(uicore::setup_field::kListPages[3] + 4), 3);
  EXPECT_EQ(settings.typeOf(uicore::setup_field::kListPages[3] + 4), FieldType::Byte);
  EXPECT_EQ(settings.typeOf(uicore::setup_field::kBoxList + 2), FieldType::Short);
}

TEST_F(SetupWindowTest, ConnectionTestLogsInWithThePageValuesAndSaysWhy) {
  ASSERT_EQ(addBox("one@example.org"), 1);
  fakes::FakePopServer server;
  // The fake POP server knows user anna with password right and an empty mailbox.
  server.setMailbox("anna", "right", {});
  auto setup = window();
  BoxPage* page = setup->boxPage();
  type(page->pop3HostField(), "127.0.0.1");
  type(page->pop3PortField(), QString::number(server.port()));
  // Index 0 is no TLS, and the page's unsaved host, port and user are what the test logs in with.
  page->tlsChoice()->setCurrentIndex(0);  // none: the fake speaks clear text
  type(page->userField(), "anna");
  // Types the password, starts the test and waits up to 20 seconds for the button to come back,
  // which marks the test as done; the button is off while it runs.
  const auto result = [&](const QString& password) {
    type(page->passwordField(), password);
    page->testButton()->click();
    EXPECT_FALSE(page->testButton()->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->testButton()->isEnabled(); }, 20'000));
    return page->testResult()->text();
  };
  EXPECT_EQ(result("right"), text(t::kTestOk));
  const QString refused = result("wrong");
  // A refusal starts with the first ten characters of the failure text and carries the server's
  // word refused.
  EXPECT_TRUE(refused.startsWith(text(t::kTestFailed).left(10))) << refused.toStdString();
  EXPECT_TRUE(refused.contains("refused")) << refused.toStdString();
  // The test saved nothing.
  RecordFile box;
  ASSERT_TRUE(loadBox(home.root(), 1, box));
  EXPECT_EQ(box.getText(box_field::kUser), "one");
}

TEST_F(SetupWindowTest, HelpOpensTheSectionOfThePageShown) {
  std::vector<QString> anchors;
  // The help hook records each anchor it is asked for, in order.
  dialogs.help = [&](QWidget*, const QString& anchor) { anchors.push_back(anchor); };
  auto setup = window();
  setup->helpButton()->click();
  setup->upperTabs()->setCurrentIndex(1);
  setup->helpButton()->click();
  // With rule editing on, the profiles tab asks for the rules section instead of the profiles one.
  setup->profilePage()->ruleEditingBox()->setChecked(true);
  setup->helpButton()->click();
  setup->upperTabs()->setCurrentIndex(2);
  setup->helpButton()->click();
  EXPECT_EQ(anchors,
            (std::vector<QString>{"setup-boxes", "setup-profiles", "setup-rules", "setup-lists"}));
  // The help button's tooltip is the language text kEditorHintLast.
  EXPECT_EQ(setup->helpButton()->toolTip(), text(t::kEditorHintLast));
}

}  // namespace
}  // namespace qg::ui
