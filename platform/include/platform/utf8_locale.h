// Text in the library calls of one thread read as UTF-8, whatever the
// process's locale.
#pragma once

namespace shelvix::platform {

/// While it lives, the calling thread's character conversions work in
/// UTF-8: its locale's character classes are C.UTF-8's, whatever the
/// process's locale (the programs never set one, so it stays "C", plain
/// ASCII). Libraries that hand names over in "the current locale"
/// (libarchive) then give UTF-8 names as they are, instead of failing on
/// every character outside ASCII. Where no UTF-8 locale is installed, and
/// on Windows, whose libraries convert names through UTF-16 whatever the
/// code page, nothing changes. Objects nest; each must end on the thread
/// that made it, in the reverse order.
class ThreadUtf8Locale {
 public:
  ThreadUtf8Locale();
  ~ThreadUtf8Locale();
  ThreadUtf8Locale(const ThreadUtf8Locale&) = delete;
  ThreadUtf8Locale& operator=(const ThreadUtf8Locale&) = delete;

 private:
  void* previous_ = nullptr;  // the thread's locale before (a POSIX locale_t), or null when unchanged
};

}  // namespace shelvix::platform
