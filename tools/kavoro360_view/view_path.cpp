/*
 * Parses key views and times for a reframed clip's view path, and gives the view at any output
 * time. ParseKeyView and ParseTime rest on the strict ParseNumber. ViewAt takes the parsed key
 * views, ordered by rising time, and returns the first or last key outside their span and an eased
 * blend of the two neighbouring keys inside it.
 */
#include "tools/kavoro360_view/view_path.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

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

bool ParseKeyView(const std::string& text, KeyView* view, std::string* error) {
  const std::size_t colon = text.find(':');
  double parts[4];
  // parts[0] holds the time, and parts[1..3] hold yaw, pitch and fov. The first two fields are
  // read up to a comma and the last up to the end of the text, so a fourth comma-separated field
  // makes the FOV field fail to parse.
  bool ok = colon != std::string::npos && ParseNumber(text.substr(0, colon), &parts[0]) && parts[0] >= 0;
  std::size_t from = colon + 1;
  for (int i = 1; ok && i < 4; ++i) {
    const std::size_t comma = i < 3 ? text.find(',', from) : text.size();
    ok = comma != std::string::npos && ParseNumber(text.substr(from, comma - from), &parts[i]);
    from = comma + 1;
  }
  if (!ok || parts[3] <= 0 || parts[3] >= 180 || std::fabs(parts[1]) > 100000 || std::fabs(parts[2]) > 100000) {
    *error = "--view must be T:YAW,PITCH,FOV with T >= 0 and 0 < FOV < 180, not '" + text + "'";
    return false;
  }
  view->time = parts[0];
  view->yaw = static_cast<float>(parts[1]);
  view->pitch = static_cast<float>(parts[2]);
  view->fov = static_cast<float>(parts[3]);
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
  if (std::sscanf(text.c_str(), "%d:%d:%63s%n", &h, &m, tail, &used) != 3 ||
      static_cast<std::size_t>(used) != text.size() || h < 0 || m < 0 || m > 59)
    return false;
  double s = 0;
  if (!ParseNumber(tail, &s) || s < 0 || s >= 60) return false;
  *seconds = h * 3600.0 + m * 60.0 + s;
  return true;
}

KeyView ViewAt(const std::vector<KeyView>& keys, double t) {
  // Times at or beyond either end hold that end's key, so a single key gives a fixed view. keys
  // must not be empty, because front() is read unconditionally.
  if (t <= keys.front().time) return keys.front();
  if (t >= keys.back().time) return keys.back();
  // The scan stops at the first key at or past t. The two checks above guarantee that such a key
  // exists before the end.
  std::size_t i = 1;
  while (keys[i].time < t) ++i;
  const KeyView& a = keys[i - 1];
  const KeyView& b = keys[i];
  const double u = (t - a.time) / (b.time - a.time);
  // Smoothstep s = 3u² - 2u³ has zero slope at u = 0 and at u = 1. For example, u = 0.25 gives s =
  // 0.15625.
  const double s = u * u * (3.0 - 2.0 * u);  // at rest at each key view
  // Wraps the yaw difference into [-180, 180). The inner fmod brings it within ±360 and the +540
  // makes it positive. For example, a.yaw 170 and b.yaw -170 give -340, then 200, then 20, so the
  // view turns 20 degrees through 180. The resulting yaw is not wrapped back.
  const double turn = std::fmod(std::fmod(static_cast<double>(b.yaw) - a.yaw, 360.0) + 540.0, 360.0) - 180.0;
  KeyView v;
  v.time = t;
  v.yaw = static_cast<float>(a.yaw + turn * s);
  v.pitch = static_cast<float>(a.pitch + (b.pitch - a.pitch) * s);
  v.fov = static_cast<float>(a.fov + (b.fov - a.fov) * s);
  return v;
}

}  // namespace kv::cli
