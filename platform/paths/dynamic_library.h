#pragma once
#include <string>

namespace kv {

// A shared library opened at run time. Open() looks in the program folder first,
// then in "../lib/kavoro360/" from there (an installed program), then lets the system
// search; a library that is not found leaves the object empty
// and every Symbol() null. The library is closed with the object unless it was
// opened to stay loaded for the life of the process (engines whose threads or
// exit handlers may outlive the object).
class DynamicLibrary {
 public:
  enum class Lifetime { CloseWithObject, KeepLoaded };
  explicit DynamicLibrary(Lifetime lifetime = Lifetime::CloseWithObject) : lifetime_(lifetime) {}
  explicit DynamicLibrary(const std::string& name, Lifetime lifetime = Lifetime::CloseWithObject)
      : lifetime_(lifetime) {
    Open(name);
  }
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Open(const std::string& name);
  // Opens a system library through the system's search path only, never from the
  // program's folders or the current one (where anyone could have put a file of
  // that name).
  bool OpenFromSystem(const std::string& name);
  void Close();
  bool IsLoaded() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;
  // Full path of the file that was opened, empty when none.
  const std::string& Path() const { return path_; }
  // Why the last Open failed, in the system loader's words; empty after a success.
  const std::string& Error() const { return error_; }

 private:
  void NoteError();

  Lifetime lifetime_;
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace kv
