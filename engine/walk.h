// The walk of one source directory: every file below it, in the order the
// engine handles them, read ahead where the run has threads.
#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "read_ahead.h"
#include "run.h"

namespace shelvix {

/// Handles one file at its turn, with its identification job taken back
/// from the read-ahead.
using FileHandler = std::function<void(const FilePath& file, TakenJob& taken)>;

/// Walks `base` depth-first and bottom-up, a directory's subdirectories
/// before its files, and calls `handle` for each file, having given the
/// files ahead of it to the run's read-ahead. Sets `run.summary.stopped`
/// when `stop` ends the walk before the file it would take next, and adds
/// to `run.summary.source_errors` when `base` can't be listed.
void walk(Run& run, const std::string& base, const std::stop_token& stop, const FileHandler& handle);

}  // namespace shelvix
