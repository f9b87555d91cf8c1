#include "ui/time_format.h"

#include <algorithm>
#include <cstdio>

namespace kv {

// Negative times read as zero, and leftover milliseconds are dropped. For example, 3723456 ms
// gives t = 3723, so h = 1, m = 2 and s = 3, which reads "01:02:03".
std::string FormatHms(long long ms) {
  const long long t = std::max(0LL, ms) / 1000;
  const long long h = t / 3600, m = (t / 60) % 60, s = t % 60;
  char text[64];
  // Only the hours can exceed two digits; minutes and seconds are taken modulo 60.
  std::snprintf(text, sizeof text, h < 10 ? "0%lld" : "%lld", h);
  std::string out = text;
  std::snprintf(text, sizeof text, m < 10 ? ":0%lld" : ":%lld", m);
  out += text;
  std::snprintf(text, sizeof text, s < 10 ? ":0%lld" : ":%lld", s);
  return out + text;
}

}  // namespace kv
