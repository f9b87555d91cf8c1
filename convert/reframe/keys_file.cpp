/*
 * Reads, checks and writes keys files: a JSON object with a version, an optional even width and
 * height, and a non-empty array of time-ordered views. nlohmann::json parses the values, while
 * FindFieldLines scans the raw text separately so that each error message can begin with "line N:
 * " and name the key, counted from one. Parsing builds the result on the side and stores it only
 * on success. KeysText writes a fixed layout with one key per line and values rounded to
 * thousandths. WriteKeysFile writes to a temporary file beside the target and then renames it over
 * the target.
 */
#include "convert/reframe/keys_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kv::reframe {
namespace {

using Json = nlohmann::json;

// Where the fields of a keys file stand in its text: the lines of the top-level fields
// and, for each element of a top-level array, its first line and its fields' lines.
struct FieldLines {
  // Maps each field name to the line of its first occurrence; emplace keeps the first line when a
  // name repeats.
  std::map<std::string, int> top;
  struct Element {
    int line = 0;
    std::map<std::string, int> fields;
  };
  std::vector<Element> elements;

  int Top(const std::string& field) const {
    auto it = top.find(field);
    return it == top.end() ? 1 : it->second;
  }
  int Of(std::size_t element, const std::string& field) const {
    if (element >= elements.size()) return 1;
    auto it = elements[element].fields.find(field);
    // A missing field falls back to the element's first line, so Of(k, "") gives the line where
    // key k starts.
    return it == elements[element].fields.end() ? elements[element].line : it->second;
  }
};

FieldLines FindFieldLines(const std::string& text) {
  FieldLines lines;
  // "{" means inside the top object, "{[" inside a top-level array, and "{[{" inside an object
  // that is an element of it.
  std::string stack;  // the open containers, '{' or '['
  int line = 1;
  bool elementNext = false;  // in a top-level array, after '[' or ','
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An element starts at the first character after '[' or ',' that is neither blank nor ']', so
    // an empty "[ ]" adds no element.
    if (elementNext && stack == "{[" && !std::strchr(" \t\r\n]", c)) {
      lines.elements.push_back({line, {}});
      elementNext = false;
    }
    if (c == '\n') {
      ++line;
    } else if (c == ',' && stack == "{[") {
      elementNext = true;
    } else if (c == '{' || c == '[') {
      stack += c;
      if (stack == "{[") elementNext = true;
    } else if (c == '}' || c == ']') {
      if (!stack.empty()) stack.pop_back();
    } else if (c == '"') {
      const int startLine = line;
      std::string name;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash steps over the next character, so \" does not end the name; the name keeps
        // the escaped character without the backslash.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        if (text[i] == '\n') ++line;
        name += text[i];
      }
      std::size_t j = i + 1;
      while (j < text.size() && std::strchr(" \t\r\n", text[j])) ++j;
      // A string not followed by ':' is a value, not a field name; the loop then continues past
      // its closing quote.
      if (j >= text.size() || text[j] != ':') continue;
      if (stack == "{") lines.top.emplace(name, startLine);
      if (stack == "{[{" && !lines.elements.empty()) lines.elements.back().fields.emplace(name, startLine);
    }
  }
  return lines;
}

std::string Line(int line) { return "line " + std::to_string(line) + ": "; }

std::string Number(double value) {
  std::ostringstream text;
  // Default stream formatting uses six significant digits: 90 prints "90" and 0.1234567 prints
  // "0.123457".
  text << value;
  return text.str();
}

// A number field of key k within [low, high] (open at the ends where asked); absent:
// the fallback when there is one.
bool ReadAngle(const Json& key, std::size_t k, const FieldLines& lines, const char* field, double low,
               double high, bool open, const double* fallback, float* value, std::string* error) {
  const std::string where = Line(lines.Of(k, field)) + "key " + std::to_string(k + 1) + ": \"" + field + "\"";
  if (!key.contains(field)) {
    if (fallback) {
      *value = static_cast<float>(*fallback);
      return true;
    }
    return *error = where + " is missing", false;
  }
  const Json& v = key[field];
  if (!v.is_number()) return *error = where + " must be a number", false;
  const double d = v.get<double>();
  // With open ends the limits themselves fail: fov 0 and fov 180 are rejected, while yaw accepts
  // -360 and 360.
  const bool inside = open ? (d > low && d < high) : (d >= low && d <= high);
  if (!std::isfinite(d) || !inside)
    return *error = where + " must be " + (open ? "above " : "from ") + Number(low) + (open ? " and below " : " to ") +
                    Number(high) + ", not " + Number(d),
           false;
  *value = static_cast<float>(d);
  return true;
}

bool ReadKey(const Json& key, std::size_t k, const FieldLines& lines, const KeyView* previous, KeyView* out,
             std::string* error) {
  const std::string at = "key " + std::to_string(k + 1) + ": ";
  // Checks run in this order, and the first failure sets the error and returns false.
  if (!key.is_object()) return *error = Line(lines.Of(k, "")) + at + "must be an object", false;
  if (!key.contains("time") || !key["time"].is_number())
    return *error = Line(lines.Of(k, "time")) + at + "\"time\" must be a number of seconds", false;
  out->time = key["time"].get<double>();
  if (!std::isfinite(out->time) || out->time < 0)
    return *error = Line(lines.Of(k, "time")) + at + "\"time\" must not be negative", false;
  // Times must strictly increase: after a key at 2 seconds, another key at 2 is rejected.
  if (previous && out->time <= previous->time)
    return *error = Line(lines.Of(k, "time")) + at + "\"time\" must be later than the key before (" +
                    Number(previous->time) + ")",
           false;
  // An unknown name gives kViewNone and fails here.
  if (!key.contains("mode") || !key["mode"].is_string() ||
      (out->mode = ViewModeOfName(key["mode"].get<std::string>())) == kViewNone)
    return *error = Line(lines.Of(k, "mode")) + at +
                    "\"mode\" must be one of sphere, tile, planet, halfball, indome, layer, 2d",
           false;
  // Only roll has a fallback (zero); yaw, pitch and fov must be present.
  const double zero = 0;
  if (!ReadAngle(key, k, lines, "yaw", -360, 360, false, nullptr, &out->yaw, error) ||
      !ReadAngle(key, k, lines, "pitch", -90, 90, false, nullptr, &out->pitch, error) ||
      !ReadAngle(key, k, lines, "roll", -180, 180, false, &zero, &out->roll, error) ||
      !ReadAngle(key, k, lines, "fov", 0, 180, true, nullptr, &out->fov, error))
    return false;
  // When absent, arrive is smooth and hold is false. Arrive is compared as a JSON value, so a
  // non-string arrive matches neither word and fails.
  out->arrival = Arrival::kSmooth;
  if (key.contains("arrive")) {
    const Json& a = key["arrive"];
    if (a == "linear") {
      out->arrival = Arrival::kLinear;
    } else if (a != "smooth") {
      return *error = Line(lines.Of(k, "arrive")) + at + "\"arrive\" must be \"smooth\" or \"linear\"", false;
    }
  }
  out->hold = false;
  if (key.contains("hold")) {
    if (!key["hold"].is_boolean()) return *error = Line(lines.Of(k, "hold")) + at + "\"hold\" must be true or false", false;
    out->hold = key["hold"].get<bool>();
  }
  return true;
}

// Rounds to thousandths: 1.23456 becomes 1.235.
double Rounded(double value) { return std::round(value * 1000.0) / 1000.0; }

}  // namespace

KeysFileResult ParseKeysText(const std::string& text, KeysFile* file, std::string* error) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // e.byte counts from one, so the newlines in the bytes before the failing one are counted; the
    // count is clamped to the text length.
    const std::size_t upTo = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(upTo), '\n'));
    *error = Line(line) + "not JSON";
    return KeysFileResult::kInvalid;
  }
  // The line scan runs only once the text is known to be valid JSON.
  const FieldLines lines = FindFieldLines(text);
  if (!json.is_object()) return *error = Line(1) + "a keys file is a JSON object", KeysFileResult::kInvalid;
  // Compared as a JSON value, so a version given as a string fails.
  if (!json.contains("version") || json["version"] != kKeysFileVersion)
    return *error = Line(lines.Top("version")) + "\"version\" must be " + std::to_string(kKeysFileVersion) +
                    " (a keys file of another version, or none)",
           KeysFileResult::kInvalid;
  KeysFile read;
  const bool hasWidth = json.contains("width"), hasHeight = json.contains("height");
  if (hasWidth != hasHeight)
    return *error = Line(lines.Top(hasWidth ? "width" : "height")) + "\"width\" and \"height\" go together",
           KeysFileResult::kInvalid;
  for (const char* field : {"width", "height"}) {
    if (!hasWidth) break;
    const Json& v = json[field];
    // A value that is not an integer (a string, or 640.0) becomes -1 and fails; 1921 fails for
    // being odd.
    const int n = v.is_number_integer() ? v.get<int>() : -1;
    if (n < 16 || n > 16384 || n % 2)
      return *error = Line(lines.Top(field)) + "\"" + field + "\" must be an even number of pixels from 16 to 16384",
             KeysFileResult::kInvalid;
    (std::strcmp(field, "width") == 0 ? read.width : read.height) = n;
  }
  if (!json.contains("keys") || !json["keys"].is_array() || json["keys"].empty())
    return *error = Line(lines.Top("keys")) + "\"keys\" must be a list of at least one key", KeysFileResult::kInvalid;
  const Json& keys = json["keys"];
  for (std::size_t k = 0; k < keys.size(); ++k) {
    KeyView key;
    // The last accepted key is passed on so that ReadKey can check the time order.
    if (!ReadKey(keys[k], k, lines, read.keys.empty() ? nullptr : &read.keys.back(), &key, error))
      return KeysFileResult::kInvalid;
    read.keys.push_back(key);
    // modeLines runs parallel to keys and holds the line of each key's "mode".
    read.modeLines.push_back(lines.Of(k, "mode"));
  }
  *file = std::move(read);
  return KeysFileResult::kOk;
}

KeysFileResult ReadKeysFile(const std::string& path, KeysFile* file, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return *error = "cannot read " + path + ": " + std::strerror(errno), KeysFileResult::kUnreadable;
  std::ostringstream text;
  text << in.rdbuf();
  // An error while reading is caught here; the text read so far is not parsed.
  if (in.bad()) return *error = "cannot read " + path, KeysFileResult::kUnreadable;
  const KeysFileResult result = ParseKeysText(text.str(), file, error);
  // Parse errors are prefixed with the path, which comes before the "line N: " part.
  if (result != KeysFileResult::kOk) *error = path + ": " + *error;
  return result;
}

std::string KeysText(const KeysFile& file) {
  std::string text = "{\n  \"version\": " + std::to_string(kKeysFileVersion) + ",\n";
  // Width and height are written only when both are positive.
  if (file.width > 0 && file.height > 0)
    text += "  \"width\": " + std::to_string(file.width) + ",\n  \"height\": " + std::to_string(file.height) + ",\n";
  text += "  \"keys\": [\n";
  for (std::size_t k = 0; k < file.keys.size(); ++k) {
    const KeyView& key = file.keys[k];
    // ordered_json keeps the insertion order, so each line lists time, mode, yaw, pitch, roll,
    // fov, arrive, hold.
    nlohmann::ordered_json line;
    line["time"] = Rounded(key.time);
    line["mode"] = ViewModeName(key.mode);
    line["yaw"] = Rounded(key.yaw);
    line["pitch"] = Rounded(key.pitch);
    line["roll"] = Rounded(key.roll);
    line["fov"] = Rounded(key.fov);
    line["arrive"] = key.arrival == Arrival::kLinear ? "linear" : "smooth";
    line["hold"] = key.hold;
    // Every key line but the last ends with a comma.
    text += "    " + line.dump() + (k + 1 < file.keys.size() ? ",\n" : "\n");
  }
  return text + "  ]\n}\n";
}

KeysFileResult WriteKeysFile(const std::string& path, const KeysFile& file, std::string* error) {
  std::string temp = path + ".XXXXXX";
  // mkstemp replaces the X's to create a new file in the target's folder, so the rename below
  // stays within one file system.
  const int fd = mkstemp(temp.data());
  if (fd < 0) return *error = "cannot write " + path + ": " + std::strerror(errno), KeysFileResult::kWriteFailed;
  const std::string text = KeysText(file);
  bool ok = true;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // errno from the write is saved before close can change it.
  const int saved = errno;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    // If the write and close succeeded, the error comes from rename; otherwise it is the one saved
    // from the write or close.
    const int why = ok ? errno : saved;
    // The temporary file is removed on any failure, so the target is left as it was.
    std::remove(temp.c_str());
    *error = "cannot write " + path + ": " + std::strerror(why);
    return KeysFileResult::kWriteFailed;
  }
  return KeysFileResult::kOk;
}

}  // namespace kv::reframe
