/*
 * Turns what happened to one file into words: the log line, the further line that says why a step
 * failed, and the outcome that the run's summary counts. These functions read a finished FileEvent
 * and change nothing in it. Paths and names pass through escaped or escaped_path before they join
 * the fixed wording, so the helpers for directory, destination and archive member put together
 * parts that are already escaped.
 */
#include "engine/log_text.h"

#include "catalogue/display.h"
#include "in_archive.h"
#include "platform/platform.h"

namespace shelvix {
namespace {

using platform::SEP;

// `leaf` in the file's directory, as the log shows it.
std::string shown_in_dir(const FileEvent& event, std::string_view leaf) {
  // An empty `dir` is the top of the source directory, so the leaf then stands alone, with no
  // separator before it.
  return event.dir.empty() ? escaped(leaf) : escaped_path(event.dir) + SEP + escaped(leaf);
}

// The copy's destination as the reason line shows it.
std::string shown_destination(const FileEvent& event) {
  std::string out = escaped_path(event.dest_dir);
  // Without this check a destination that ends in a separator, such as a root directory, would
  // show two in a row.
  if (!out.empty() && !platform::is_separator(out.back())) out += SEP;
  return out + escaped(event.new_name);
}

}  // namespace

// Kinds that the log words differently can count alike. A failed copy or move is an Error, not a
// ReadError: the catalogue knew the file, so RunSummary::count adds it to both `found` and
// `errors`.
Outcome FileEvent::outcome() const {
  switch (kind) {
    case Kind::Unreadable:
      return Outcome::ReadError;
    case Kind::NotInCatalogue:
      return Outcome::NotInCatalogue;
    case Kind::Found:
    case Kind::InArchive:
      return Outcome::Found;
    case Kind::Copied:
      return Outcome::Copied;
    case Kind::Renamed:
      return Outcome::Renamed;
    case Kind::AlreadyExists:
      return Outcome::AlreadyExists;
    case Kind::AlreadyNamed:
    case Kind::NameIsOk:
      return Outcome::AlreadyNamed;
    case Kind::CopyFailed:
    case Kind::MoveFailed:
    case Kind::NoName:
      return Outcome::Error;
  }
  return Outcome::Error;
}

std::string shown_source(const FileEvent& event) {
  const std::string file = shown_in_dir(event, event.name);
  // `whole` keeps the member out of the text even when one is set.
  if (event.member.empty() || event.whole) return file;
  return archive::member_path(file, escaped(event.member));
}

// A rename shows its target inside the file's directory, where the file stays; a copy or a mere
// find shows the new name alone. The full destination of a copy appears in reason_line when it
// fails.
std::string log_line(const FileEvent& event) {
  using Kind = FileEvent::Kind;
  switch (event.kind) {
    case Kind::Unreadable:
      return "ERROR: can't open file " + shown_source(event);
    case Kind::NotInCatalogue:
      return "not in database: " + shown_source(event);
    case Kind::Found:
      return "found: " + shown_source(event) + " => " + escaped(event.new_name);
    case Kind::InArchive:
      return "in archive, not renamed: " + shown_source(event) + " => " + escaped(event.new_name);
    case Kind::Copied:
      return shown_source(event) + " -> " + escaped(event.new_name);
    case Kind::CopyFailed:
      return "ERROR: can't copy file " + shown_source(event) + " => " + escaped(event.new_name);
    case Kind::Renamed:
      return shown_source(event) + " => " + shown_in_dir(event, event.new_name);
    case Kind::MoveFailed:
      return "ERROR: can't move file " + shown_source(event) + " => " + shown_in_dir(event, event.new_name);
    case Kind::AlreadyExists:
      return "already exists: " + shown_in_dir(event, event.new_name);
    case Kind::AlreadyNamed:
      return "already have correct name: " + shown_in_dir(event, event.new_name);
    case Kind::NameIsOk:
      return "name is ok: " + shown_in_dir(event, event.new_name);
    case Kind::NoName:
      return "ERROR: no " + std::string(event.key) + " in database entry for file " + shown_source(event);
  }
  return {};
}

std::string reason_line(const FileEvent& event) {
  // Text given directly, as handle_file does from an exception, wins over the error code. A code
  // of zero tests false, so no message for success is picked up.
  std::string why = event.reason_text;
  if (why.empty() && event.reason) why = event.reason.message();
  // Some systems end their messages with a line end or a full stop and blank.
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ')) why.pop_back();
  if (why.empty()) return {};
  using Kind = FileEvent::Kind;
  switch (event.kind) {
    case Kind::Unreadable:
      return "can't read " + shown_source(event) + ": " + why;
    case Kind::CopyFailed:
      return "can't copy " + shown_source(event) + " to " + shown_destination(event) + ": " + why;
    case Kind::MoveFailed:
      return "can't rename " + shown_source(event) + " to " + shown_in_dir(event, event.new_name) + ": " + why;
    // A reason set on another kind is dropped; an empty result means there is no line to show.
    default:
      return {};
  }
}

}  // namespace shelvix
