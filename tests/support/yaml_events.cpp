/*
 * Writes a YAML text's events as one string, once from LibYAML's parser and once from
 * read_block_yaml, so that two readings compare with a plain string equality. Scalars from both
 * readers go through put_scalar, which keeps their form identical. Either function gives nullopt
 * when its reader rejects the text, dropping whatever events were already written.
 */
#include "yaml_events.h"

#include <yaml.h>

#include "block_yaml.h"

namespace shelvix::testing {
namespace {

// LibYAML leaves an absent tag or anchor null, and a string_view can't be built from a null
// pointer.
std::string_view view(const yaml_char_t* p) {
  return p ? reinterpret_cast<const char*>(p) : "";
}

// The length keeps line breaks inside a value from passing for events: a plain "ab" gives "=plain
// 2:ab".
void put_scalar(std::string& out, bool plain, std::string_view tag, std::string_view anchor, std::string_view value) {
  out += plain ? "=plain" : "=text";
  if (!tag.empty()) (out += " <") += std::string(tag) += '>';
  if (!anchor.empty()) (out += " &") += anchor;
  out += ' ';
  out += std::to_string(value.size());
  out += ':';
  out += value;
  out += '\n';
}

}  // namespace

std::optional<std::string> libyaml_events(std::string_view text) {
  yaml_parser_t parser;
  if (!yaml_parser_initialize(&parser)) return std::nullopt;
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  std::string out;
  bool ok = true;
  for (bool done = false; !done;) {
    yaml_event_t ev;
    // Leaves the loop rather than the function, so that the parser is still deleted.
    if (!yaml_parser_parse(&parser, &ev)) {
      ok = false;
      break;
    }
    switch (ev.type) {
      case YAML_DOCUMENT_START_EVENT:
        out += "---\n";
        break;
      case YAML_MAPPING_START_EVENT:
      case YAML_SEQUENCE_START_EVENT: {
        // The event's data is a union: only the member that matches its type may be read.
        const bool map = ev.type == YAML_MAPPING_START_EVENT;
        out += map ? "+map" : "+seq";
        const std::string_view tag = view(map ? ev.data.mapping_start.tag : ev.data.sequence_start.tag);
        const std::string_view anchor = view(map ? ev.data.mapping_start.anchor : ev.data.sequence_start.anchor);
        if (!tag.empty()) (out += " <") += std::string(tag) += '>';
        if (!anchor.empty()) (out += " &") += anchor;
        out += '\n';
        break;
      }
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT:
        out += "-\n";
        break;
      case YAML_SCALAR_EVENT: {
        const auto& sc = ev.data.scalar;
        // The value is taken by its length, since it may hold NUL bytes.
        put_scalar(out, sc.style == YAML_PLAIN_SCALAR_STYLE, view(sc.tag), view(sc.anchor),
                   {reinterpret_cast<const char*>(sc.value), sc.length});
        break;
      }
      case YAML_ALIAS_EVENT:
        ((out += '*') += view(ev.data.alias.anchor)) += '\n';
        break;
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      // Stream starts and document ends add no line.
      default:
        break;
    }
    // Frees the strings the views point into, so they must be copied to the output before this.
    yaml_event_delete(&ev);
  }
  yaml_parser_delete(&parser);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> block_yaml_events(std::string_view text) {
  struct Sink final : BlockYamlSink {
    // The sink has no call for a document's start, so its line is there from the outset.
    std::string out = "---\n";
    void scalar(std::string_view value, bool plain) override { put_scalar(out, plain, {}, {}, value); }
    void start(bool mapping) override { out += mapping ? "+map\n" : "+seq\n"; }
    void end() override { out += "-\n"; }
  } sink;
  if (!read_block_yaml(text, sink)) return std::nullopt;
  return sink.out;
}

}  // namespace shelvix::testing
