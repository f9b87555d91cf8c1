#pragma once
// CDlgSetLanguage: lets the user pick English or Simplified Chinese. The choice is
// stored in the language file and the program restarts to take it up.
#include <QDialog>

#include <functional>
#include <string>

#include "platform/core/messages.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace kv {

class CDlgSetLanguage : public QDialog {
 public:
  // mainWindow receives the close request that ends this instance after a restart.
  CDlgSetLanguage(QWidget* parent, WindowHandle mainWindow);

  // Fills the list, the texts and the layout; selects the language in use.
  void Initialise();

  // Where the choice is stored, and how the program is started again (tests replace
  // both). restart is responsible for ending this instance; the default starts the
  // program again and asks the main window to close.
  void SetLanguageFile(const std::string& path) { languageFile_ = path; }
  void SetRestart(std::function<void()> restart) { restart_ = std::move(restart); }
  // Asked before a new language is stored: false keeps everything as it is (running
  // work that the user would not have stopped by the restart).
  void SetMayRestart(std::function<bool()> mayRestart) { mayRestart_ = std::move(mayRestart); }

  QComboBox* List() const { return list_; }
  QPushButton* OkButton() const { return ok_; }

  // The list entry of a language id: 0 English, 1 Chinese, -1 neither.
  static int EntryOfLanguage(int language);

 protected:
  void done(int result) override;

 private:
  void OnOk();

  WindowHandle mainWindow_;
  QLabel* prompt_ = nullptr;
  QComboBox* list_ = nullptr;
  QPushButton* ok_ = nullptr;
  std::string languageFile_;
  std::function<void()> restart_;
  std::function<bool()> mayRestart_;
  bool restartPending_ = false;
};

}  // namespace kv
