#include "platform/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>

namespace cantiva {

void TProcessEnd::End(int exitCode) {
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace cantiva
