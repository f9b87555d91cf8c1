#pragma once
// CUploadDlg: offers three video sites and opens the chosen site's upload page in the
// default web browser; the user finishes the upload there.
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
  // Opens addresses (tests replace the browser).
  void SetOpener(std::function<void(const QString&)> opener) { opener_ = std::move(opener); }

 private:
  void Choose(int id);
  CButtonEx* buttons_[3] = {nullptr, nullptr, nullptr};
  std::function<void(const QString&)> opener_;
};

}  // namespace kv
