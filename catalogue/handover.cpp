/*
 * Rethrows the exception being handled to sort it by type.
 */
#include "handover.h"

namespace shelvix {

void rethrow_as_database_error() {
  try {
    // Outside a handler, this calls std::terminate.
    throw;
  } catch (const DatabaseError&) {
    throw;
  } catch (const std::exception& e) {
    throw DatabaseError(e.what());
  }
}

}  // namespace shelvix
