/*
 * Parses option values into numbers and sizes within inclusive bounds; each failure writes a
 * message that names the option and quotes the text. The int ParseWhole and ParseSize both go
 * through the long long ParseWhole, so every whole number is checked the same way. Paths are
 * tested with stat.
 */
#include "tools/cli_core/cli_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace kv::cli {

bool ParseWhole(const std::string& option, const std::string& text, long long min, long long max,
                long long* value, std::string* error) {
  char* end = nullptr;
  // strtoll sets errno only on overflow, so it is cleared first. "99999999999999999999" then gives
  // ERANGE and is reported as not a whole number, not as out of range.
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // text.empty() is tested on its own: for "", end stays at the start, which already points at the
  // terminator. The *end test rejects trailing text such as "5x".
  if (text.empty() || *end != '\0' || errno != 0) {
    *error = option + " takes a whole number, not '" + text + "'";
    return false;
  }
  if (v < min || v > max) {
    *error = option + " must be from " + std::to_string(min) + " to " + std::to_string(max) + ", not " + text;
    return false;
  }
  *value = v;
  return true;
}

bool ParseWhole(const std::string& option, const std::string& text, int min, int max, int* value,
                std::string* error) {
  long long v = 0;
  // min and max widen to long long, so a value beyond int fails the range check before the
  // narrowing cast, and the cast cannot overflow.
  if (!ParseWhole(option, text, static_cast<long long>(min), static_cast<long long>(max), &v, error)) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseReal(const std::string& option, const std::string& text, double min, double max, double* value,
               std::string* error) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // isfinite rejects "inf" and "nan", which strtod accepts without setting errno.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v)) {
    *error = option + " takes a number, not '" + text + "'";
    return false;
  }
  if (v < min || v > max) {
    char range[96];
    // %g keeps the bounds short: 0 and 360 print as "0 to 360".
    std::snprintf(range, sizeof range, " must be from %g to %g, not ", min, max);
    *error = option + range + text;
    return false;
  }
  *value = v;
  return true;
}

bool ParseSize(const std::string& option, const std::string& text, int min, int max, int* width, int* height,
               std::string* error) {
  // The text splits at the first 'x'. "1920x1080" gives 1920 and 1080, "1920x" fails on its empty
  // side, and "1x2x3" fails on the trailing "x3" of "2x3".
  const std::size_t x = text.find('x');
  // The per-side messages are dropped; one message covering both sides is written instead.
  std::string ignored;
  int w = 0, h = 0;
  if (x == std::string::npos || !ParseWhole(option, text.substr(0, x), min, max, &w, &ignored) ||
      !ParseWhole(option, text.substr(x + 1), min, max, &h, &ignored)) {
    *error = option + " takes WxH with both sides from " + std::to_string(min) + " to " + std::to_string(max) +
             ", not '" + text + "'";
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  // Equal device and inode numbers mean the same file, however the paths are spelled. stat follows
  // links, and a path that cannot be stat'ed gives false.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kv::cli
