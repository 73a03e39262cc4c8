// A loaded value as text in which every type looks different, for the
// "No SHA1 in:" report, and names as a line shows them.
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

/// `text` (a name, a path) as a line shows it: control characters written
/// out, so that it can neither break its line in two nor drive the
/// terminal (`\n`, `\r`, `\t`, `\xNN` for the other C0 controls and DEL,
/// `\u00NN` for the C1 controls U+0080 to U+009F), and backslashes
/// doubled, so that the written-out form can't be forged by a name that
/// spells it. Other bytes, UTF-8 or not, pass unchanged.
std::string escaped(std::string_view text);

}  // namespace shelvix
