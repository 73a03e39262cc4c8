#include "engine/summary_text.h"

namespace shelvix {

std::string summary_text(const RunSummary& summary, const Args& options) {
  const auto counted = [](std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + ' ' + (n == 1 ? one : many);
  };
  std::string text = counted(summary.handled, "file handled", "files handled");
  text += ": " + std::to_string(summary.found) + " found";
  if (!options.testrun) text += ", " + std::to_string(summary.changed) + (options.copy ? " copied" : " renamed");
  text += ", " + std::to_string(summary.not_in_catalogue) + " not in the catalogue";
  text += ", " + std::to_string(summary.already_named) + " already named";
  // Only a rename can find its name taken: a test run renames nothing and
  // a copy replaces what is there.
  if (!options.testrun && !options.copy) text += ", " + std::to_string(summary.name_taken) + " name taken";
  text += ", " + counted(summary.errors, "error", "errors");
  return text;
}

}  // namespace shelvix
