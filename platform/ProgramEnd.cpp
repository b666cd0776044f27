/*
 * Reports any output underruns on stderr, flushes every C stream, then ends without running
 * destructors.
 */
#include "platform/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace cantiva {

void TProcessEnd::End(int exitCode) {
  if (Underruns)
    if (const int64_t n = Underruns(); n > 0) std::fprintf(stderr, "cantiva: %lld output underruns\n", (long long)n);
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace cantiva
