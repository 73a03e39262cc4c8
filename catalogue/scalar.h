// Typing of plain scalars by the YAML 1.1 implicit rules.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/node.h"

namespace shelvix {

struct ScalarValue {
  Kind kind = Kind::Text;
  bool big = false;  ///< an integer that doesn't fit in 64 bits
  bool boolean = false;
  std::int64_t integer = 0;
  double real = 0;
};

/// Types a plain, untagged scalar: null, boolean, integer (sign, 0x, 0b,
/// leading-zero octal, base 60, underscores), floating point (with .inf and
/// .nan), timestamp, else text. Allocates nothing.
ScalarValue type_plain_scalar(std::string_view s);

/// Values of explicitly tagged scalars; false when the text doesn't fit
/// the tag.
bool parse_int_tagged(std::string_view s, ScalarValue& out);
bool parse_float_tagged(std::string_view s, ScalarValue& out);
bool parse_bool_tagged(std::string_view s, ScalarValue& out);
bool is_timestamp(std::string_view s);

}  // namespace shelvix
