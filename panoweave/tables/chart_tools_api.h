/* Chart and calibration-file tools of the stitching tables: public entry
 * points. Each group of tools below says what it works on and its result
 * codes. */
#ifndef PANOWEAVE_TABLES_CHART_TOOLS_API_H
#define PANOWEAVE_TABLES_CHART_TOOLS_API_H

#include "pw_export.h"

#endif
