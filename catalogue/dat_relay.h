// Reading a DAT on one thread while its games become entries on another:
// on two cores a large DAT then costs about the longer of the two halves
// in wall time rather than their sum.
#pragma once

#include <functional>

#include "catalogue/dat.h"

namespace shelvix {

/// A reader: reads a whole DAT into the sink it is given, or throws.
using DatReader = std::function<void(DatSink& sink)>;

/// Runs `read` and hands what it reads to `sink` in the order it was read.
/// With `threads` of 2 or more, `read` runs on a thread of its own and
/// `sink` is called on the calling thread, games handed over in batches
/// through a small bounded queue; with fewer, `read` writes to `sink`
/// directly. Either way `sink` receives the same calls and the call ends
/// the same way: when `read` fails, after `sink` has had every game read
/// before the failure, with what `read` threw; when `sink` fails, with
/// that. Failures other than a DatabaseError become one with the same
/// text. No thread outlives the call.
void relay_dat(const DatReader& read, DatSink& sink, unsigned threads);

}  // namespace shelvix
