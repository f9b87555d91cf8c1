/*
 * Shows three fixed-size site buttons built from the kSites table. A click passes the site id to
 * Choose, which hides the dialog and hands the site's address to the opener. If the opener fails,
 * Choose logs the address and shows it in a message box. buttons_ is filled in kSites order, and
 * Button relies on that order.
 */
#include "ui/upload_dlg.h"

#include <QDesktopServices>
#include <QUrl>

#include <cstdlib>

#include "platform/log/log.h"
#include "platform/core/message_box.h"
#include "platform/strings/strings.h"
#include "ui/button_ex.h"

namespace kv {
namespace {

struct Site {
  int id;
  int picture;
  // The address is used only when the variable is unset or empty.
  const char* setting;  // environment variable that replaces the address
  const char* address;
};

const Site kSites[] = {
    {CUploadDlg::kYoutube, 453, "KAVORO360_UPLOAD_YOUTUBE", "https://www.youtube.com/upload"},
    {CUploadDlg::kFacebook, 450, "KAVORO360_UPLOAD_FACEBOOK", "https://www.facebook.com/"},
    {CUploadDlg::kYouku, 452, "KAVORO360_UPLOAD_YOUKU", "https://www.youku.com/"},
};

}  // namespace

QString CUploadDlg::UploadAddress(int id) {
  for (const Site& s : kSites) {
    if (s.id != id) continue;
    const char* custom = std::getenv(s.setting);
    // A set but empty variable falls back to the built-in address. An id not in the table returns
    // an empty string.
    return QString::fromUtf8(custom && *custom ? custom : s.address);
  }
  return QString();
}

CUploadDlg::CUploadDlg(QWidget* parent) : QDialog(parent) {
  // The default opener asks the desktop to open the address; SetOpener can replace it.
  opener_ = [](const QString& address) { return QDesktopServices::openUrl(QUrl(address)); };
  setWindowTitle(QString::fromStdString(LoadString(IDS_UPLOAD_TO)));
  setFixedSize(300, 150);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor::fromRgba(0xFFEDEDED));
  setPalette(p);
  for (int i = 0; i < 3; ++i) {
    auto* b = new CButtonEx(this);
    // The same picture is given for all three button states, on the dialog's own background
    // colour.
    b->SetImagesOnBrush(QColor::fromRgba(0xFFEDEDED), kSites[i].picture, kSites[i].picture, kSites[i].picture);
    // The buttons are 90 pixels wide and start at x 10, 105 and 200, which fits the 300-pixel
    // dialog.
    b->setGeometry(10 + i * 95, 55, 90, 40);
    const int id = kSites[i].id;
    connect(b, &CButtonEx::clicked, this, [this, id] { Choose(id); });
    buttons_[i] = b;
  }
}

CButtonEx* CUploadDlg::Button(int id) const {
  for (int i = 0; i < 3; ++i)
    if (kSites[i].id == id) return buttons_[i];
  return nullptr;
}

void CUploadDlg::Choose(int id) {
  const QString address = UploadAddress(id);
  // The dialog is hidden before the browser opens, and it stays hidden on failure too.
  hide();
  if (opener_ && opener_(address)) return;
  KV_LOG_WARNING("upload", "no program could open %s", address.toUtf8().constData());
  // The box belongs to the window that owns this dialog (the Converter).
  const auto* owner = dynamic_cast<const MessageWindow*>(parentWidget());
  ShowMessageBox(owner ? owner->Handle() : kNoWindow, LoadString(IDS_NO_WEB_BROWSER) + "\n" + address.toStdString(),
                 "", MB_OK);
}

}  // namespace kv
