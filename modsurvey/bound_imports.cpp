// Not written yet: prints nothing.
#include "modsurvey.h"

void report_bound_imports(const Region&, const std::uint8_t*) {}
