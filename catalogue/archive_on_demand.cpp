// libarchive's functions that Shelvix calls, each loading the library at
// the first call of any of them: a run that meets no archive (a catalogue
// loaded, a tree of plain ROM files) no longer pays for loading and
// relocating libarchive and everything it links (libxml2 and ICU for a
// format Shelvix never reads, nettle, libacl, four compression libraries),
// some 1.2 ms of every start. The library is the one the build found
// (SHELVIX_LIBARCHIVE_NAME), and each function is checked against its
// declaration in archive.h, so a call here is the call it replaces.
#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shared_library.h"

namespace {

// What the dynamic loader does when a library a program links is missing:
// the program can't go on without it. What the program has written so far
// is flushed first; nothing else runs (other threads may be at work).
[[noreturn]] void cannot_load(const std::string& why) {
  std::fflush(nullptr);
  std::fprintf(stderr, "error while loading shared libraries: %s\n", why.c_str());
  std::fflush(stderr);
  std::_Exit(127);
}

void* library() {
  // Loaded once, by whichever thread gets here first (a read-ahead worker
  // may meet the first archive), and kept.
  static void* const handle = [] {
    std::string error;
    void* h = shelvix::platform::load_library(SHELVIX_LIBARCHIVE_NAME, error);
    if (!h) cannot_load(error);
    return h;
  }();
  return handle;
}

template <typename F>
F* resolve(const char* name) {
  std::string error;
  void* symbol = shelvix::platform::library_symbol(library(), name, error);
  if (!symbol) cannot_load(error);
  return reinterpret_cast<F*>(symbol);
}

}  // namespace

// Each forwards to the library's function of its name, found once.
#define SHELVIX_FORWARD(result, name, parameters, arguments)                \
  extern "C" result name parameters {                                       \
    static decltype(::name)* const real = resolve<decltype(::name)>(#name); \
    return real arguments;                                                  \
  }

SHELVIX_FORWARD(struct archive*, archive_read_new, (void), ())
SHELVIX_FORWARD(int, archive_read_free, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_zip, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_7zip, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_tar, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_raw, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_rar, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_format_rar5, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_filter_gzip, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_filter_bzip2, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_filter_xz, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_support_filter_zstd, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_open_memory, (struct archive * a, const void* buff, size_t size), (a, buff, size))
SHELVIX_FORWARD(int, archive_read_set_read_callback, (struct archive * a, archive_read_callback* f), (a, f))
SHELVIX_FORWARD(int, archive_read_set_skip_callback, (struct archive * a, archive_skip_callback* f), (a, f))
SHELVIX_FORWARD(int, archive_read_set_seek_callback, (struct archive * a, archive_seek_callback* f), (a, f))
SHELVIX_FORWARD(int, archive_read_set_callback_data, (struct archive * a, void* data), (a, data))
SHELVIX_FORWARD(int, archive_read_open1, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_read_next_header, (struct archive * a, struct archive_entry** entry), (a, entry))
SHELVIX_FORWARD(la_ssize_t, archive_read_data, (struct archive * a, void* buff, size_t size), (a, buff, size))
SHELVIX_FORWARD(int, archive_format, (struct archive * a), (a))
SHELVIX_FORWARD(int, archive_filter_code, (struct archive * a, int n), (a, n))
SHELVIX_FORWARD(const char*, archive_error_string, (struct archive * a), (a))
SHELVIX_FORWARD(la_int64_t, archive_entry_size, (struct archive_entry * e), (e))
SHELVIX_FORWARD(int, archive_entry_size_is_set, (struct archive_entry * e), (e))
SHELVIX_FORWARD(const char*, archive_entry_pathname, (struct archive_entry * e), (e))
SHELVIX_FORWARD(const char*, archive_entry_pathname_utf8, (struct archive_entry * e), (e))
SHELVIX_FORWARD(const wchar_t*, archive_entry_pathname_w, (struct archive_entry * e), (e))
SHELVIX_FORWARD(const char*, archive_entry_hardlink, (struct archive_entry * e), (e))
SHELVIX_FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
SHELVIX_FORWARD(int, archive_entry_is_data_encrypted, (struct archive_entry * e), (e))
SHELVIX_FORWARD(const char*, archive_version_string, (void), ())
SHELVIX_FORWARD(const char*, archive_zlib_version, (void), ())
SHELVIX_FORWARD(const char*, archive_liblzma_version, (void), ())
SHELVIX_FORWARD(const char*, archive_bzlib_version, (void), ())
SHELVIX_FORWARD(const char*, archive_libzstd_version, (void), ())

// The one variadic function: the text is formatted here and handed on
// whole.
extern "C" void archive_set_error(struct archive* a, int error_number, const char* format, ...) {
  static decltype(::archive_set_error)* const real = resolve<decltype(::archive_set_error)>("archive_set_error");
  if (!format) return real(a, error_number, nullptr);
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  real(a, error_number, "%s", text);
}
