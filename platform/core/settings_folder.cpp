/*
 * Locates the settings folder and moves the old global and language files into it once per
 * process. It reads and writes two player.ini values, falling back to defaults when there is no
 * folder.
 */
#include "platform/core/settings_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include <QSettings>
#include <QString>

#include "platform/log/log.h"
#include "platform/paths/paths.h"

namespace kv {
namespace {

const char* const kMovedFiles[] = {"kavoro360playerglobal.ini", "Language.ini"};

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as present.
  return lstat(path.c_str(), &st) == 0;
}

QSettings PlayerIni() {
  // A fresh QSettings is made for each call; changes made through it are written when it is
  // destroyed.
  return QSettings(QString::fromStdString(SettingsFolder() + "player.ini"), QSettings::IniFormat);
}

}  // namespace

void MoveOldSettings(const std::string& oldFolder, const std::string& newFolder) {
  if (oldFolder.empty() || newFolder.empty() || oldFolder == newFolder) return;
  for (const char* name : kMovedFiles) {
    const std::string from = oldFolder + name, to = newFolder + name;
    // A file already in the new folder is never overwritten.
    if (!Exists(from) || Exists(to)) continue;
    if (std::rename(from.c_str(), to.c_str()) != 0)
      KV_LOG_WARNING("settings", "could not move %s to %s", from.c_str(), to.c_str());
  }
}

std::string SettingsFolder() {
  const std::string folder = ConfigFolder();
  static std::once_flag moved;
  // The move runs at most once, and only when the folder is non-empty; while the folder is empty,
  // a later call can still trigger it.
  if (!folder.empty()) std::call_once(moved, [&] { MoveOldSettings(PrivateTempFolder(), folder); });
  return folder;
}

std::string LastOpenFolder() {
  if (SettingsFolder().empty()) return std::string();
  return PlayerIni().value(QStringLiteral("open/lastFolder")).toString().toStdString();
}

void SetLastOpenFolder(const std::string& folder) {
  if (SettingsFolder().empty()) return;
  QSettings ini = PlayerIni();
  ini.setValue(QStringLiteral("open/lastFolder"), QString::fromStdString(folder));
}

bool DrawSmallerWhenBehind() {
  if (SettingsFolder().empty()) return true;
  return PlayerIni().value(QStringLiteral("view/drawSmallerWhenBehind"), true).toBool();
}

void SetDrawSmallerWhenBehind(bool on) {
  if (SettingsFolder().empty()) return;
  QSettings ini = PlayerIni();
  ini.setValue(QStringLiteral("view/drawSmallerWhenBehind"), on);
}

}  // namespace kv
