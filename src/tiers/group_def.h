#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "dispatch/op.h"

namespace vorn::tiers {

struct GroupDef {
  std::string_view Name;
  std::initializer_list<std::string_view> Aliases;
  std::string_view Short;
  std::span<const dispatch::Op> Ops;
};

}  // namespace vorn::tiers
