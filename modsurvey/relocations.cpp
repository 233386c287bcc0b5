// Not written yet: prints nothing.
#include "modsurvey.h"

void report_relocations(const Region&, const std::uint8_t*) {}
