// The box page of the setup window: the list of boxes (folder, address, state
// picture, store counts, interval, profile, last check) and the fields of the
// selected box, with save, cancel, new box, delete box and a connection test.
// The data work is the engine's (box_setup, mail_store) and uicore/box_form,
// shared with qgctl. GUI thread; the connection test runs on a thread of its
// own and reports back through a timer.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>
#include <future>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/language_table.h"
#include "ui/setup/setup_dialogs.h"
#include "ui/setup/text_field.h"
#include "uicore/box_form.h"
#include "uicore/setup_state.h"

namespace qg::ui {

class BoxPage : public QWidget {
  Q_OBJECT
 public:
  enum Column { Folder, Address, State, Counts, Interval, Profile, LastCheck, ColumnCount };

  BoxPage(const PathBlock& paths, const LanguageTable& language, const SetupDialogs& dialogs,
          QWidget* parent = nullptr);
  ~BoxPage() override;

  // Fills the list and selects row (the first when row lies beyond the last).
  void reload(int row);
  // The profile names the profile choice offers.
  void setProfileNames(const std::vector<std::string>& names);

  bool hasChanges() const { return changed_; }
  // Writes the fields into the selected box's box.log. True when saved.
  bool save();
  // Drops the changes: the saved values again.
  void cancel();
  // Asks with text 37 when there are changes: Yes saves, No discards. False
  // only when a save failed.
  bool offerSave();
  // Creates a box for address (empty: the new-box button). Returns its number
  // or one of createBox's failure values.
  int newBox(const std::string& address);
  // Deletes the selected box (refused while it holds mail).
  void deleteSelected();
  // Starts the connection test with the values on the page.
  void testConnection();

  // The selected box's number, or 0.
  int selectedBox() const { return number_; }
  uicore::TableState listState() const;
  void setListState(const uicore::TableState& state);

  // Controls, for the window and the tests.
  QTableWidget* list() const { return list_; }
  TextField* addressField() const { return address_; }
  TextField* moreAddressesField() const { return moreAddresses_; }
  TextField* pop3HostField() const { return pop3Host_; }
  NumberField* pop3PortField() const { return pop3Port_; }
  QComboBox* tlsChoice() const { return tls_; }
  TextField* userField() const { return user_; }
  TextField* passwordField() const { return password_; }
  TextField* smtpHostField() const { return smtpHost_; }
  NumberField* smtpPortField() const { return smtpPort_; }
  QComboBox* smtpTlsChoice() const { return smtpTls_; }
  TextField* smtpUserField() const { return smtpUser_; }
  TextField* smtpPasswordField() const { return smtpPassword_; }
  NumberField* intervalField() const { return interval_; }
  QComboBox* profileChoice() const { return profile_; }
  QButtonGroup* analysisChoice() const { return analysis_; }
  QCheckBox* enabledBox() const { return enabled_; }
  QCheckBox* checkAtStartBox() const { return checkAtStart_; }
  QCheckBox* onlyOnRequestBox() const { return onlyOnRequest_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* newButton() const { return new_; }
  QPushButton* deleteButton() const { return delete_; }
  QPushButton* testButton() const { return test_; }
  QLabel* testResult() const { return testResult_; }

 signals:
  // A box was saved, created or deleted.
  void boxesChanged();

 private:
  QString text(std::uint32_t number) const;
  void build();
  void fillRow(int row, const uicore::BoxRow& box);
  void rowChanged(int row);
  void loadBox(int number);
  void showForm(const uicore::BoxForm& form);
  uicore::BoxForm form() const;
  void setChanged(bool changed);
  void enableFields(bool on);
  void pollTest();

  const PathBlock& paths_;
  const LanguageTable& language_;
  const SetupDialogs& dialogs_;
  std::vector<uicore::BoxRow> rows_;
  int number_ = 0;  // the box on the page
  int shownRow_ = -1;
  bool changed_ = false;
  bool loading_ = false;

  QTableWidget* list_ = nullptr;
  TextField* address_ = nullptr;
  TextField* moreAddresses_ = nullptr;
  TextField* pop3Host_ = nullptr;
  NumberField* pop3Port_ = nullptr;
  QComboBox* tls_ = nullptr;
  TextField* user_ = nullptr;
  TextField* password_ = nullptr;
  TextField* smtpHost_ = nullptr;
  NumberField* smtpPort_ = nullptr;
  QComboBox* smtpTls_ = nullptr;
  TextField* smtpUser_ = nullptr;
  TextField* smtpPassword_ = nullptr;
  NumberField* interval_ = nullptr;
  QComboBox* profile_ = nullptr;
  QButtonGroup* analysis_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QCheckBox* checkAtStart_ = nullptr;
  QCheckBox* onlyOnRequest_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* new_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* testResult_ = nullptr;
  QList<QWidget*> fields_;
  std::future<std::string> testRun_;
  QTimer testTimer_;
};

}  // namespace qg::ui
