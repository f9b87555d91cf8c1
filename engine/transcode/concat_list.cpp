/*
 * Turns a concat list file into the ordered paths of a join's inputs. ReadConcatList loads the
 * file under a size cap and derives the list's folder; ParseConcatList checks each line and builds
 * the paths; Token and RestIsBlank do the lexing within a line.
 */
#include "engine/transcode/concat_list.h"

#include <cstdio>
#include <memory>

#include "platform/log/unique_file.h"

namespace kv::transcode {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One token from `at` (leading blanks skipped): quoted parts taken literally,
// backslash escapes outside quotes, ended by a blank outside quotes. False when a
// quote is not closed or a backslash ends the line.
bool Token(const std::string& line, std::size_t* at, std::string* token) {
  std::size_t i = *at;
  while (i < line.size() && IsSpace(line[i])) ++i;
  token->clear();
  while (i < line.size() && !IsSpace(line[i])) {
    const char c = line[i];
    if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) return false;
      token->append(line, i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) return false;
      token->push_back(line[i + 1]);
      i += 2;
    } else {
      token->push_back(c);
      ++i;
    }
  }
  *at = i;
  return true;
}

// True when only blanks remain, or a comment starting with '#', so a line can end in a comment.
bool RestIsBlank(const std::string& line, std::size_t at) {
  while (at < line.size() && IsSpace(line[at])) ++at;
  return at == line.size() || line[at] == '#';
}

}  // namespace

bool ParseConcatList(const std::string& text, const std::string& listFolder, std::vector<std::string>* paths,
                     std::string* error) {
  paths->clear();
  std::size_t start = 0;
  int number = 0;
  // Lines end at '\n'; a trailing '\r' counts as a blank, so CRLF files parse too.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + " of the list";
    // A path holding a NUL byte could not be passed on whole as a C string.
    if (line.find('\0') != std::string::npos) {
      *error = where + " holds a NUL byte";
      return false;
    }
    std::size_t at = 0;
    std::string keyword;
    Token(line, &at, &keyword);
    // An empty keyword is a blank line; a keyword starting with '#' makes the line a comment.
    if (keyword.empty() || keyword[0] == '#') continue;
    if (keyword == "ffconcat") {
      std::string version;
      // The header is accepted only on the first line and only as exactly these three tokens.
      if (number != 1 || !Token(line, &at, &version) || version != "version" || !Token(line, &at, &version) ||
          version != "1.0" || !RestIsBlank(line, at)) {
        *error = where + " is not the header \"ffconcat version 1.0\"";
        return false;
      }
      continue;
    }
    if (keyword != "file") {
      *error = where + " starts with '" + keyword + "', not 'file'";
      return false;
    }
    std::string path;
    if (!Token(line, &at, &path)) {
      *error = where + " has an unterminated quote or escape";
      return false;
    }
    if (path.empty()) {
      *error = where + " names no file";
      return false;
    }
    if (!RestIsBlank(line, at)) {
      *error = where + " has more after the file name";
      return false;
    }
    // Absolute paths are kept as they are; relative ones are prefixed, so 'a.mp4' in /m/j.txt
    // becomes /m/a.mp4.
    paths->push_back(path[0] == '/' ? path : listFolder + path);
  }
  if (paths->empty()) {
    *error = "the list names no file";
    return false;
  }
  return true;
}

bool ReadConcatList(const std::string& listPath, std::vector<std::string>* paths, std::string* error) {
  const UniqueFile file = OpenFile(listPath.c_str(), "rb");
  if (!file) {
    *error = "cannot open the list " + listPath;
    return false;
  }
  // 16 << 20 bytes is 16 MiB.
  constexpr std::size_t kMaxListBytes = 16u << 20;
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    text.append(buffer, got);
    // Checked after every block, so reading stops at most one 64 KiB block past the cap.
    if (text.size() > kMaxListBytes) {
      *error = "the list " + listPath + " is larger than 16 MiB";
      return false;
    }
  }
  if (std::ferror(file.get())) {
    *error = "cannot read the list " + listPath;
    return false;
  }
  const std::size_t slash = listPath.rfind('/');
  // The folder keeps its trailing slash; a list name without a slash gives "", so relative paths
  // stay relative to the working directory.
  const std::string folder = slash == std::string::npos ? std::string() : listPath.substr(0, slash + 1);
  return ParseConcatList(text, folder, paths, error);
}

}  // namespace kv::transcode
