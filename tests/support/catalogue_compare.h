// Two loaded catalogues compared as a run sees them: the same document,
// node for node at the same places, and the same index.
#pragma once

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"

namespace shelvix::test {

/// Success when `actual` holds the nodes of `expected` at the same places
/// (kind, flags, value, text, children) with the same root, its index maps
/// every digest of `expected`'s to the same node and no other, and its
/// origins are the same; otherwise the first difference.
::testing::AssertionResult same_catalogue(const Catalogue& expected, const Catalogue& actual);

}  // namespace shelvix::test
