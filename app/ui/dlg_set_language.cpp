/*
 * Offers English and Simplified Chinese and stores a changed choice in the language file. OnOk
 * decides what happens: an unchanged choice just closes, and a refusal from the may-restart check
 * closes with nothing stored. Otherwise the file is written and a restart is marked, which done
 * carries out when the dialog closes.
 */
#include "app/ui/dlg_set_language.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include "app/core/language_file.h"
#include "platform/strings/strings.h"
#include "platform/core/window_messages.h"

namespace kv {

CDlgSetLanguage::CDlgSetLanguage(QWidget* parent, WindowHandle mainWindow)
    : QDialog(parent), mainWindow_(mainWindow), languageFile_(LanguageFilePath()) {
  // The default restart starts a new process with no arguments, then asks the main window to close
  // this one.
  restart_ = [mainWindow] {
    QProcess::startDetached(QCoreApplication::applicationFilePath(), {});
    PostMessage(mainWindow, WM_CLOSE_PLAYER);
  };
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(0xFFEDEDED));
  setPalette(p);
  prompt_ = new QLabel(this);
  list_ = new QComboBox(this);
  ok_ = new QPushButton(this);
  connect(ok_, &QPushButton::clicked, this, [this] { OnOk(); });
}

int CDlgSetLanguage::EntryOfLanguage(int language) {
  // Only the low 10 bits count: 1033 & 0x3FF = 9 gives entry 0, and 2052 & 0x3FF = 4 gives entry
  // 1.
  switch (language & 0x3FF) {  // the primary language
    case 9: return 0;          // English
    case 4: return 1;          // Chinese
    default: return -1;
  }
}

void CDlgSetLanguage::Initialise() {
  setWindowTitle(QString());
  prompt_->setText(QString::fromStdString(LoadString(IDS_SELECT_LANGUAGE)));
  list_->clear();
  list_->addItem(QStringLiteral("English(United States)"));
  list_->addItem(QStringLiteral("中文(简体，中国)"));
  // A language with no entry gives index -1, which leaves nothing selected.
  list_->setCurrentIndex(EntryOfLanguage(UiLanguage()));
  ok_->setText(QString::fromStdString(LoadString(IDS_CONFIRM)));
  const QSize text = prompt_->sizeHint();
  prompt_->setGeometry(10, 8, text.width() + 10, text.height() + 3);
  list_->setGeometry(10, prompt_->height() + 19, width() - 20, list_->sizeHint().height());
  ok_->setGeometry(width() - 70, list_->geometry().bottom() + 1 + 8, 60, 30);
}

void CDlgSetLanguage::OnOk() {
  const int selected = list_->currentIndex();
  // No selection, or the language already in use, closes the dialog without storing or restarting.
  if (selected < 0 || selected == EntryOfLanguage(UiLanguage())) {
    done(QDialog::Accepted);
    return;
  }
  if (mayRestart_ && !mayRestart_()) {
    done(QDialog::Rejected);
    return;
  }
  // A file that cannot be written is not reported; the restart still happens.
  WriteLanguageFile(languageFile_, selected == 0 ? kLangEnglish : kLangChinese);
  restartPending_ = true;
  done(QDialog::Accepted);
}

void CDlgSetLanguage::done(int result) {
  if (restartPending_) {
    // The flag is cleared before restart_ runs, so a restart that closes the dialog again does not
    // start a second process.
    restartPending_ = false;
    if (restart_) restart_();
  }
  QDialog::done(result);
}

}  // namespace kv
