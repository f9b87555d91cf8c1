/*
 * Decides the interface language once per process. A stored choice in Language.ini, opened
 * relative to the current directory, wins; then come the locale variables, then English. The
 * result is cached in an atomic that SetUiLanguage can overwrite at any time.
 */
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/strings.h"

namespace kv {
namespace {

// -1 means "not decided yet", kept apart from 0, which the readers use for "no answer".
constexpr int kUnset = -1;
std::atomic<int> g_language{kUnset};

// The language stored by the language dialog, or 0 when there is none.
int LanguageFromFile() {
  std::FILE* f = std::fopen("Language.ini", "rb");
  if (!f) return 0;
  unsigned char b[4] = {0, 0, 0, 0};
  size_t n = std::fread(b, 1, 4, f);
  std::fclose(f);
  if (n != 4) return 0;
  int id = static_cast<int>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
  return (id == kLangEnglish || id == kLangChinese) ? id : 0;
}

int LanguageFromEnvironment() {
  // The usual precedence of the locale variables for messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // The first non-empty variable decides alone: LC_ALL=de_DE gives 0 even when LANG names
    // Chinese.
    if (value && *value) return LanguageFromLocaleName(value);
  }
  return kLangEnglish;
}

}  // namespace

int LanguageFromLocaleName(const std::string& name) {
  if (name.rfind("zh", 0) == 0) return kLangChinese;
  // "C.UTF-8" and "POSIX" count as English, "zh_CN.UTF-8" gives Chinese, and "de_DE" gives 0.
  if (name.rfind("en", 0) == 0 || name == "C" || name.rfind("C.", 0) == 0 || name == "POSIX")
    return kLangEnglish;
  return 0;
}

int UiLanguage() {
  int lang = g_language.load();
  if (lang != kUnset) return lang;
  static std::once_flag once;
  std::call_once(once, [] {
    int decided = LanguageFromFile();
    if (decided == 0) decided = LanguageFromEnvironment();
    int expected = kUnset;
    // The exchange only fills an unset value, so a SetUiLanguage that ran first is kept.
    g_language.compare_exchange_strong(expected, decided);
  });
  return g_language.load();
}

void SetUiLanguage(int language) { g_language = language; }

}  // namespace kv
