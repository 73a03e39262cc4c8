// The values of a parsed YAML 1.1 document: one node type for scalars and
// collections alike, and the error that a text which is no such document
// raises.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace shelvix {

/// Text that can't be parsed into a document: not YAML, no document or
/// more than one, a foreign tag, nesting or merges beyond their budgets.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Kind : std::uint8_t { Null, Bool, Int, Float, Timestamp, Text, Binary, Seq, Map };

/// Extra marks on a node.
enum NodeFlags : std::uint8_t {
  FLAG_BIG_INT = 1,    ///< an integer beyond 64 bits: only its source text is kept
  FLAG_MERGE_KEY = 2,  ///< the plain key `<<`
  FLAG_SET = 4,        ///< a `!!set` mapping
  FLAG_PAIRS = 8,      ///< an `!!omap` or `!!pairs` sequence of one-pair mappings
};

struct Node {
  Kind kind = Kind::Null;
  std::uint8_t flags = 0;
  std::uint32_t count = 0;  ///< Seq: items; Map: key/value pairs
  std::string_view text;    ///< Text, Binary, Timestamp: the value; big Int: its source
  // One word serves every kind, which keeps a node at 32 bytes: a catalogue
  // has tens of thousands of them.
  union {
    bool boolean;
    std::int64_t integer;
    double real;
    std::uint32_t first;  ///< Seq, Map: where the children start in the link table
  };
  Node() : integer(0) {}
};

/// Whether a value counts as empty: missing, null, false, a zero number,
/// empty text or bytes, or an empty sequence or mapping.
bool counts_as_empty(const Node* node);

}  // namespace shelvix
