// Text as the program shows it: a loaded value in which every type looks
// different, for the "No SHA1 in:" report, and names with their control
// characters written out, for the log and for standard error.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "catalogue/document.h"

namespace shelvix {

/// `node` as text that tells the value types apart, for example
/// {'Name': 'Mosk2024.ROM', 'Release': 2024, 'Remark': None}. Aliases can
/// make a value far larger than its text: past `limit` bytes the text is
/// cut and ends in "...".
std::string display_value(const Document& doc, const Node& node, std::size_t limit = std::size_t{1} << 20);

/// The length of the control character that starts `text`, or 0: C0
/// controls and DEL as one byte, the C1 controls (U+0080 to U+009F) as
/// their two UTF-8 bytes. Terminals act on all of them.
std::size_t control_at(std::string_view text);

/// Appends the written-out form of the control character `control` (as
/// control_at measured it): `\n`, `\r` and `\t`, `\xNN` for the other C0
/// controls and DEL, `\u00NN` for the C1 controls.
void append_control(std::string& out, std::string_view control);

/// `text` as one line of output shows it: control characters written out,
/// so that it can neither break its line in two nor drive a terminal, and
/// backslashes doubled, so that the written-out form can't be forged by
/// text that spells it. Other bytes, UTF-8 or not, pass unchanged.
std::string escaped(std::string_view text);

/// A path as a line of output shows it: each name escaped as above, the
/// platform's separators between them kept as they are (on Windows a
/// backslash is a separator, not a character to double).
std::string escaped_path(std::string_view path);

/// Why the catalogue at `path` (empty: the built-in one) could not be
/// loaded, in one line without a line end or the program's name, such as
/// `can't load catalogue "x.dat": not well-formed (invalid token) at line
/// 12`. The path is escaped.
std::string catalogue_error_line(std::string_view path, std::string_view reason);

}  // namespace shelvix
