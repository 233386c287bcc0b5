// SPDX-License-Identifier: MIT
// The printers of the analyst's fields: the members of a file's JSON object
// and the text report's Analysis block (modsurvey -a).
#pragma once

#include "analysis.h"
#include "json_writer.h"

void json_analysis(JsonWriter& json, const AnalysisRecords& records);

// The "Analysis:" block: one line per field that the image has, in a fixed
// order (analysis_text.cpp).
void text_analysis(const AnalysisRecords& records);
