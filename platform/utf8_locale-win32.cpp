#include "platform/utf8_locale.h"

namespace shelvix::platform {

// Windows' libarchive keeps names as UTF-16 and gives them as UTF-8 on
// request: no locale has a part in it.
ThreadUtf8Locale::ThreadUtf8Locale() = default;
ThreadUtf8Locale::~ThreadUtf8Locale() = default;

}  // namespace shelvix::platform
