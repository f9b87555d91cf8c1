#pragma once
// CUploadDlg: offers three video sites and opens the chosen site's upload page in the
// default web browser; the user finishes the upload there. Without a browser a box
// gives the address instead.
#include <QDialog>
#include <QString>

#include <functional>

namespace kv {

class CButtonEx;

class CUploadDlg : public QDialog {
 public:
  enum Id { kYoutube = 1033, kFacebook = 1034, kYouku = 1035 };

  explicit CUploadDlg(QWidget* parent);

  // The upload page of a site; the defaults can be replaced by the settings.
  static QString UploadAddress(int id);
  CButtonEx* Button(int id) const;
  // Opens addresses and returns false when nothing could open it (tests replace the
  // browser).
  void SetOpener(std::function<bool(const QString&)> opener) { opener_ = std::move(opener); }

 private:
  void Choose(int id);
  CButtonEx* buttons_[3] = {nullptr, nullptr, nullptr};
  std::function<bool(const QString&)> opener_;
};

}  // namespace kv
