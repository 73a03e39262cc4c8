// The pieces of a journal's text that its writer and its reader share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/change_journal.h"

namespace shelvix {

/// The word for `kind` in a journal line.
std::string_view kind_word(Change::Kind kind);

/// Whether `text` is UTF-8 throughout.
bool valid_utf8(std::string_view text);

/// The text that journal_field wrote; nothing for an escape it can't have
/// written.
std::optional<std::string> journal_unfield(std::string_view field);

}  // namespace shelvix
