// Not written yet: prints nothing.
#include "modsurvey.h"

void report_version_info(const char*) {}
