#include "platform/paths/dynamic_library.h"

#include <dlfcn.h>

#include "platform/paths/paths.h"

namespace kv {

DynamicLibrary::~DynamicLibrary() {
  if (lifetime_ == Lifetime::CloseWithObject) Close();
}

bool DynamicLibrary::Open(const std::string& name) {
  Close();
  if (name.empty()) return false;
  // A name with a slash is a path and used as given; a bare name is looked for
  // beside the executable, then in an installed program's private library folder,
  // before the system's search path.
  if (name.find('/') == std::string::npos) {
    for (const std::string& local : {ProgramFolder() + name, ProgramFolder() + "../lib/kavoro360/" + name}) {
      handle_ = dlopen(local.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle_) {
        path_ = local;
        break;
      }
    }
  }
  if (!handle_) {
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) path_ = name;
  }
  NoteError();
  return handle_ != nullptr;
}

bool DynamicLibrary::OpenFromSystem(const std::string& name) {
  Close();
  if (name.empty()) return false;
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_) path_ = name;
  NoteError();
  return handle_ != nullptr;
}

void DynamicLibrary::NoteError() {
  const char* why = handle_ ? nullptr : dlerror();
  error_ = why ? why : "";
}

void DynamicLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* DynamicLibrary::Symbol(const char* name) const {
  return handle_ ? dlsym(handle_, name) : nullptr;
}

}  // namespace kv
