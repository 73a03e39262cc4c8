// A reader of the plain block style that catalogues are written in:
// mappings and sequences by indentation, one-line plain and double-quoted
// scalars, folded text, comments, and [] and {} for empty collections. It
// reads such text several times as fast as LibYAML, which reads the rest.
#pragma once

#include <string_view>

namespace shelvix {

/// Takes the nodes of a document in the order LibYAML's events give them.
class BlockYamlSink {
 public:
  /// A scalar's text (the sink copies what it keeps), and whether it was
  /// plain, that is, neither quoted nor folded.
  virtual void scalar(std::string_view value, bool plain) = 0;
  /// The start of a mapping (`mapping`) or of a sequence.
  virtual void start(bool mapping) = 0;
  /// The end of the collection started last and not yet ended.
  virtual void end() = 0;

 protected:
  ~BlockYamlSink() = default;
};

/// Reads `text` as one document of the block style and gives its nodes to
/// `sink`: true when it has read all of it, and then LibYAML reads the text
/// to the very same events (tags, anchors and aliases are never among
/// them). False, with part of the nodes given or none, for text that holds
/// anything else: other flow collections, tags, anchors, aliases, literal
/// blocks, single quotes, scalars over several lines, directives, a second
/// document, tabs or control characters, or text that is no YAML at all.
/// The caller then reads the text with LibYAML, from its start.
bool read_block_yaml(std::string_view text, BlockYamlSink& sink);

}  // namespace shelvix
