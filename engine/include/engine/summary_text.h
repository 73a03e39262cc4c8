// The counts of a run in plain words, as both front ends show them.
#pragma once

#include <string>

#include "engine/args.h"
#include "engine/rename_engine.h"

namespace shelvix {

/// The counts of `summary` in one line without a line end, such as "3
/// files handled: 2 found, 1 renamed, 1 not in the catalogue, 0 already
/// named, 0 name taken, 0 errors". `options` names what became of found
/// files: renamed, copied, or nothing in a test run, which leaves that
/// count out. The name-taken count stands only where files are renamed.
std::string summary_text(const RunSummary& summary, const Args& options);

}  // namespace shelvix
