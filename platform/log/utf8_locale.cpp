#include "platform/log/utf8_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace kv {

namespace {
bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}
}  // namespace

bool EnsureUtf8Locale() {
  std::setlocale(LC_ALL, "");
  // Numbers are read and written with a point, whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
  if (CodesetIsUtf8()) return true;
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
  return CodesetIsUtf8();
}

}  // namespace kv
