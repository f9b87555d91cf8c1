#pragma once
// Option values of the command-line tool: a value that is not a number, or out of its
// range, is a usage error naming the option, never silently 0.
#include <string>

namespace kv::cli {

// A whole number within [min, max]; false with *error naming the option otherwise.
bool ParseWhole(const std::string& option, const std::string& text, long long min, long long max,
                long long* value, std::string* error);
bool ParseWhole(const std::string& option, const std::string& text, int min, int max, int* value,
                std::string* error);
// A finite decimal number within [min, max].
bool ParseReal(const std::string& option, const std::string& text, double min, double max, double* value,
               std::string* error);
// "WxH" with both sides within [min, max].
bool ParseSize(const std::string& option, const std::string& text, int min, int max, int* width, int* height,
               std::string* error);

// True when both paths name the same existing file (links resolved).
bool SameFile(const std::string& a, const std::string& b);
// True when path names an existing folder.
bool IsFolder(const std::string& path);

}  // namespace kv::cli
