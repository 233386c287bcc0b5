// Not written yet: prints nothing.
#include "modsurvey.h"

void report_exports(const Region&, const std::uint8_t*) {}
