// The events of a YAML text as LibYAML reads it and as the block style's
// reader reads it, written the same way, so that a test or a fuzz target
// can compare the two readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shelvix::testing {

/// LibYAML's events, one per line: "---" for each document, "+map" and
/// "+seq" with any tag and anchor, "-" for an end, "=plain" or "=text"
/// with the scalar's tag, anchor and length-prefixed value, "*" and the
/// name for an alias. Nothing when LibYAML fails.
std::optional<std::string> libyaml_events(std::string_view text);

/// The block style reader's events in the same form, "---" first; nothing
/// when it does not take the text.
std::optional<std::string> block_yaml_events(std::string_view text);

}  // namespace shelvix::testing
