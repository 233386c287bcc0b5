// Not written yet: prints nothing.
#include "modsurvey.h"

void report_resource_directory(int, const std::uint8_t*, const std::uint8_t*, int) {}
