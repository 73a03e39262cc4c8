#include "args.h"

namespace shelvix {

Args args;

}  // namespace shelvix
