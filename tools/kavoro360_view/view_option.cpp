/*
 * Parses the reframe subcommand's key views and time options from text. Both parsers rest on
 * ParseNumber, which rejects empty text, trailing characters, infinities and NaN. ParseKeyView
 * splits at the first colon and then at commas, while ParseTime takes plain seconds or
 * hours:minutes:seconds. The parsed values are written only on success.
 */
#include "tools/kavoro360_view/view_option.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kv::cli {
namespace {

bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

bool ParseKeyView(const std::string& text, reframe::KeyView* view, std::string* error) {
  const std::size_t colon = text.find(':');
  std::vector<double> parts;
  double time = 0;
  bool ok = colon != std::string::npos && ParseNumber(text.substr(0, colon), &time) && time >= 0;
  // If there is no colon, colon + 1 wraps to 0, but ok is already false, so the loop never runs.
  // Because the loop continues while from <= size, a trailing comma yields an empty last field,
  // which ParseNumber rejects. For example, "2:10,5,90" gives parts 10, 5, 90.
  for (std::size_t from = colon + 1; ok && from <= text.size();) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    double value = 0;
    ok = ParseNumber(text.substr(from, comma - from), &value);
    parts.push_back(value);
    from = comma + 1;
  }
  // Yaw and pitch are only bounded to ±100000 and are not reduced to one turn. A roll, when given,
  // must lie within ±180.
  if (!ok || parts.size() < 3 || parts.size() > 4 || parts[2] <= 0 || parts[2] >= 180 ||
      std::fabs(parts[0]) > 100000 || std::fabs(parts[1]) > 100000 || (parts.size() == 4 && std::fabs(parts[3]) > 180)) {
    *error = "--view must be T:YAW,PITCH,FOV[,ROLL] with T >= 0, 0 < FOV < 180 and -180 <= ROLL <= 180, not '" +
             text + "'";
    return false;
  }
  view->time = time;
  view->yaw = static_cast<float>(parts[0]);
  view->pitch = static_cast<float>(parts[1]);
  view->fov = static_cast<float>(parts[2]);
  // Three fields leave the roll at 0.
  view->roll = parts.size() == 4 ? static_cast<float>(parts[3]) : 0.0f;
  return true;
}

bool ParseTime(const std::string& text, double* seconds) {
  double value = 0;
  if (text.find(':') == std::string::npos) {
    if (!ParseNumber(text, &value) || value < 0) return false;
    *seconds = value;
    return true;
  }
  int h = 0, m = 0;
  char tail[64] = {};
  int used = 0;
  // %n records how many characters were consumed, so comparing it with text.size() rejects
  // anything after the seconds field. %n is not counted in the return value of 3. For example,
  // "1:02:03.5" gives h 1, m 2 and tail "03.5".
  if (std::sscanf(text.c_str(), "%d:%d:%63s%n", &h, &m, tail, &used) != 3 ||
      static_cast<std::size_t>(used) != text.size() || h < 0 || m < 0 || m > 59)
    return false;
  double s = 0;
  // The tail is parsed strictly as a number below 60. "1:02:03.5" then yields 1*3600 + 2*60 + 3.5
  // = 3723.5 seconds.
  if (!ParseNumber(tail, &s) || s < 0 || s >= 60) return false;
  *seconds = h * 3600.0 + m * 60.0 + s;
  return true;
}

}  // namespace kv::cli
