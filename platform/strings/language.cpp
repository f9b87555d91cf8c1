/*
 * Decides the UI language from the first non-empty of LC_ALL, LC_MESSAGES and LANG, unless
 * SetUiLanguage stored one first. The choice lives in one atomic that any thread reads.
 */
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/strings/strings.h"

namespace kv {
namespace {

constexpr int kUnset = -1;
std::atomic<int> g_language{kUnset};

int LanguageFromEnvironment() {
  // The usual precedence of the locale variables for messages.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LanguageFromLocaleName(value);
  }
  return kLangEnglish;
}

}  // namespace

int LanguageFromLocaleName(const std::string& name) {
  // These are prefix tests: "zh_CN.UTF-8" gives Chinese; "en_US", "C", "C.UTF-8" and "POSIX" give
  // English; any other name gives 0.
  if (name.rfind("zh", 0) == 0) return kLangChinese;
  if (name.rfind("en", 0) == 0 || name == "C" || name.rfind("C.", 0) == 0 || name == "POSIX")
    return kLangEnglish;
  return 0;
}

int UiLanguage() {
  int lang = g_language.load();
  if (lang != kUnset) return lang;
  static std::once_flag once;
  std::call_once(once, [] {
    const int decided = LanguageFromEnvironment();
    int expected = kUnset;
    // The compare-exchange keeps a language set meanwhile by SetUiLanguage from being overwritten
    // by the environment's.
    g_language.compare_exchange_strong(expected, decided);
  });
  return g_language.load();
}

void SetUiLanguage(int language) { g_language = language; }

}  // namespace kv
