// A shared library loaded while the program runs rather than at its start,
// for a library that many runs never call: its loading and relocation
// (and those of everything it links) are then paid by the runs that use it.
#pragma once

#include <string>

namespace shelvix::platform {

/// Loads the library `name` (a file name such as "libarchive.so.13", found
/// as the system finds the libraries a program links) and returns its
/// handle, or null with the system's reason in `error`. The library stays
/// loaded until the process ends.
void* load_library(const char* name, std::string& error);

/// The address of the function `name` in the library `library`, or null
/// with the system's reason in `error`.
void* library_symbol(void* library, const char* name, std::string& error);

}  // namespace shelvix::platform
