// SPDX-License-Identifier: MIT
// The printers of the analyst's fields: the members of a file's JSON object
// and the text report's Analysis block (modsurvey -a).
#pragma once

#include "analysis.h"
#include "json_writer.h"

void json_analysis(JsonWriter& json, const AnalysisRecords& records);

// The "Analysis:" block: one line per field that the image has, in a fixed
// order (analysis_text.cpp).
// The Analysis block of -a, in parts, so that the report puts the lines of
// the other fields in their places: the heading, the lines of the
// structures (imphash to exceptions; none for a file that is no PE image),
// and the mitigations line.
void text_analysis_heading();
void text_analysis_structures(const AnalysisRecords& records);
void text_analysis_mitigations(const AnalysisRecords& records);
