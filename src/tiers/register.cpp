#include "tiers/register.h"

namespace vorn::tiers {

void registerAll(frontend::Registry& /*reg*/) {
  // The tier modules register here in the order pelmo, vellumark, emporo.
}

}  // namespace vorn::tiers
