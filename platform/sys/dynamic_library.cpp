// Shared libraries through the dynamic loader.
#include "platform/sys/dynamic_library.h"

#include <dlfcn.h>

namespace pw {

namespace {

// Wraps the dynamic loader and keeps the text of its last failure for each thread, since dlerror
// hands a message out only once. A failing dlopen or dlsym stores its text here and a later
// success leaves it in place, so it means something only right after a null result.
thread_local std::string last_library_error;

void KeepLoaderError() {
  const char* text = dlerror();
  last_library_error = text != nullptr ? text : "The specified module could not be found";
}

}  // namespace

void* LoadSharedLibrary(const std::string& path) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) KeepLoaderError();
  return library;
}

void FreeSharedLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

void* FindLibrarySymbol(void* library, const std::string& name) {
  if (library == nullptr) return nullptr;
  // Clears any error left by an earlier loader call, so that the text kept below belongs to this
  // lookup.
  dlerror();
  void* symbol = dlsym(library, name.c_str());
  if (symbol == nullptr) KeepLoaderError();
  return symbol;
}

std::string LastLibraryError() {
  return last_library_error.empty() ? "The specified module could not be found"
                                    : last_library_error;
}

}  // namespace pw
