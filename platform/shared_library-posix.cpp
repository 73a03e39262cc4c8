#include <dlfcn.h>

#include "platform/shared_library.h"

namespace shelvix::platform {

void* load_library(const char* name, std::string& error) {
  // RTLD_NOW: a symbol missing from the library shows here, once, rather
  // than as a crash at its first call. RTLD_LOCAL: its symbols serve only
  // the lookups made through the handle.
  void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) error = ::dlerror();
  return library;
}

void* library_symbol(void* library, const char* name, std::string& error) {
  ::dlerror();  // a null symbol is only an error when dlerror says so
  void* symbol = ::dlsym(library, name);
  if (!symbol) {
    const char* why = ::dlerror();
    error = why ? why : std::string(name) + ": no such symbol";
  }
  return symbol;
}

}  // namespace shelvix::platform
