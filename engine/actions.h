// What is done with a file the catalogue knows: reported, renamed in its
// directory, or copied into the destination, and for an archive, the same
// for each of its known members.
#pragma once

#include "identification.h"
#include "in_archive.h"
#include "run.h"

namespace shelvix {

struct Node;

/// Reports, copies or renames the file `file`, whose content matched
/// `entry`, as the run's options say, and reports the one event of it.
void act_on_entry(Run& run, const FilePath& file, const Node& entry, const Identified& identified);

/// A file the catalogue doesn't know may be an archive of files it knows:
/// handles each item of its plan (`planned`, or one made here from the
/// file) with one event each. False, with nothing reported, when the file
/// is no archive.
bool handle_archive(Run& run, const FilePath& file, const Identified& identified, const archive::Plan* planned);

}  // namespace shelvix
