// The words of the log: what each front end prints for a file event.
#pragma once

#include <string>

#include "engine/file_event.h"

namespace shelvix {

/// The log line of `event`, without a line end. Names are escaped (see
/// `escaped`), each name of a path on its own, so that the platform's
/// separator between them stays as it is.
std::string log_line(const FileEvent& event);

/// Why a failure failed, in one line without a line end or the program's
/// name, such as "can't copy a/x.bin to out/GAME.ROM: No space left on
/// device"; empty when `event` is no failure or its reason is unknown.
std::string reason_line(const FileEvent& event);

/// The path that the log shows for the file or member of `event`,
/// relative to its source directory, escaped.
std::string shown_source(const FileEvent& event);

}  // namespace shelvix
