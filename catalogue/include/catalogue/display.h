// A loaded value as text in which every type looks different, for the
// "No SHA1 in:" report, and text as the log and standard error show it.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/document.h"

namespace shelvix {

/// `node` as text that tells the value types apart, for example
/// {'Name': 'Mosk2024.ROM', 'Release': 2024, 'Remark': None}. Aliases can
/// make a value far larger than its text: past `limit` bytes the text is
/// cut and ends in "...".
std::string display_value(const Document& doc, const Node& node, std::size_t limit = std::size_t{1} << 20);

/// `text` (a name, a path, an argument) as a log line or standard error
/// shows it, so that it can neither break its line in two nor drive the
/// terminal: a line feed as \n, a carriage return as \r, a tab as \t, any
/// other C0 control and DEL as \x and two hexadecimal digits, a C1 control
/// (U+0080 to U+009F in UTF-8) as \u and four, and a backslash doubled, so
/// that the written-out form can't be forged by text that spells it. Other
/// bytes, UTF-8 or not, pass unchanged.
std::string escaped(std::string_view text);

}  // namespace shelvix
