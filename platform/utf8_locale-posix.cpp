#include <locale.h>

#include <initializer_list>
#include <type_traits>

#include "platform/utf8_locale.h"

namespace shelvix::platform {
namespace {

static_assert(std::is_pointer_v<locale_t>, "ThreadUtf8Locale keeps a locale_t as a pointer");

// Made once and kept for the process's life: uselocale() only switches
// between locales, and every thread may switch to this one. Only the
// character classes change; numbers, dates and messages stay "C".
locale_t utf8_locale() {
  static const locale_t made = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (const locale_t l = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) return l;
    }
    return static_cast<locale_t>(0);
  }();
  return made;
}

}  // namespace

ThreadUtf8Locale::ThreadUtf8Locale() {
  const locale_t utf8 = utf8_locale();
  if (utf8 == static_cast<locale_t>(0)) return;
  const locale_t previous = ::uselocale(utf8);
  if (previous != static_cast<locale_t>(0)) previous_ = previous;
}

ThreadUtf8Locale::~ThreadUtf8Locale() {
  if (previous_) ::uselocale(static_cast<locale_t>(previous_));
}

}  // namespace shelvix::platform
