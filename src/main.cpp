/*
 * Sets up the command registry and runs one command from it. The name and audience filter are set
 * before the tiers register, and a registry that reports collisions or audience violations ends
 * the program with status 1 before the arguments are looked at.
 */
#include <iostream>
#include <string>
#include <vector>

#include "frontend/registry.h"
#include "text/text.h"
#include "tiers/register.h"

int main(int argc, char** argv) {
  vorn::frontend::Registry reg;
  reg.SetBinaryName("vorn-admin");
  reg.SetAudienceFilter(VORN_AUDIENCE_FILTER);
  vorn::tiers::registerAll(reg);
  if (!reg.Collisions().empty()) {
    std::cerr << "vorn-admin: fatal command namespace collision across tiers: "
              << vorn::text::formatList(reg.Collisions()) << "\n";
    return 1;
  }
  if (!reg.AudienceViolations().empty()) {
    std::cerr << "vorn-admin: fatal audience violations: "
              << vorn::text::formatList(reg.AudienceViolations()) << "\n";
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = reg.Run(args, std::cout, std::cerr);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
