// The rename engine: walks source directories, identifies every file by
// its content and reports, copies or renames it, one log line per file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shelvix {

struct Args;
struct Catalogue;

/// Receives one log line, without a line end. Called on the engine's
/// thread, once per file, in the order of handling.
using LogSink = std::function<void(std::string_view)>;

/// Writes each line and a line end to standard output at once.
void stdout_sink(std::string_view line);

/// Walks each directory in order, depth-first and bottom-up, and handles
/// every file with the process-wide run options and catalogue, which must
/// have been loaded. A directory that can't be listed contributes nothing.
/// A file that fails gives its error line; nothing stops the run. An
/// exception thrown by `logging_func` itself leaves the run at once,
/// between two file operations: that is how a caller stops a run.
void main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func = stdout_sink);

/// The same with explicit options and catalogue.
void main_rename(const std::vector<std::string>& dirs, const LogSink& logging_func, const Args& options,
                 const Catalogue& catalogue);

/// A path as the log shows it: relative to `basename` when it starts with
/// it (the base and the one character after it removed), else unchanged.
std::string _reducename(std::string_view basename, std::string_view name);

}  // namespace shelvix
