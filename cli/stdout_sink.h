// The log sink that writes to standard output, for both front ends.
#pragma once

#include <string_view>

namespace shelvix {

/// Writes `line` and a line end to standard output in one write, flushed,
/// so that a long run shows its progress. Returns false when standard
/// output can't take the line (closed, full, a reader that went away).
bool stdout_sink(std::string_view line);

}  // namespace shelvix
