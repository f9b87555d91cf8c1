#pragma once
// Paths are UTF-8 everywhere in this program. Libraries that turn names into wide
// characters and back (MediaInfo does, to open a file) go through the C locale, and
// in the "C" locale every non-ASCII name is lost. Programs call this first.
namespace kv {

// Takes the user's locale from the environment and, when its character set is not
// UTF-8, switches the character classification to C.UTF-8 (messages, numbers and
// the rest stay as they were). True when the character set is UTF-8 afterwards.
bool EnsureUtf8Locale();

}  // namespace kv
