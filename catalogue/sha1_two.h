// SHA-1 of two contents side by side (Sha1Lanes), with the processor's SHA
// extensions: one content's rounds wait on the instruction before, so two
// in step keep the unit busy (on the machines measured, two take 1.7 times
// the throughput of one).
#pragma once

namespace shelvix::detail {

/// Whether Sha1Lanes run side by side here (the processor has the SHA
/// extensions).
bool sha1_side_by_side();

}  // namespace shelvix::detail
