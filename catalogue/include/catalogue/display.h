// A loaded value as text in which every type looks different, for the
// "No SHA1 in:" report.
#pragma once

#include <string>

#include "catalogue/document.h"

namespace shelvix {

/// `node` as text that tells the value types apart, for example
/// {'Name': 'Mosk2024.ROM', 'Release': 2024, 'Remark': None}. Aliases can
/// make a value far larger than its text: past `limit` bytes the text is
/// cut and ends in "...".
std::string display_value(const Document& doc, const Node& node, std::size_t limit = std::size_t{1} << 20);

}  // namespace shelvix
