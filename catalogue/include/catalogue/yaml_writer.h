// Catalogue documents written back as YAML text: the built-in catalogue's
// generator and the converter write through here, so that every value
// they write loads back as what it was.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "catalogue/document.h"

namespace shelvix {

/// `text` as a double-quoted YAML scalar, which loads as text whatever
/// its words: quotes and backslashes escaped, characters that YAML can't
/// hold printed as \xHH, \uHHHH or \UHHHHHHHH.
std::string yaml_quoted(std::string_view text);

/// Writes `doc` as a YAML document that loads back to the same values:
/// collections in block style, text double-quoted, numbers, booleans,
/// nulls and timestamps plain, tags where the type needs one. A value that
/// aliases make large is written out in full; past `limit` bytes of output
/// it throws DocumentError instead. `comments`, when given, holds one
/// text per top-level item of a sequence, written on a line of its own
/// after "# " before the item (line breaks in it become blanks); an empty
/// text writes no line.
std::string write_yaml(const Document& doc, std::size_t limit, std::span<const std::string> comments = {});

}  // namespace shelvix
