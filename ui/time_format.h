#pragma once
#include <string>

namespace kv {

// "hh:mm:ss" of a time in milliseconds, each field with a leading zero below 10;
// hours are not limited to two digits (123 hours read 123:04:05).
std::string FormatHms(long long milliseconds);

}  // namespace kv
