/* Strip and ring panorama handles and their search tools: public entry
 * points. The handles put pictures side by side along a strip or around a
 * cylinder; the search tools find where a picture sits in a panorama. */
#ifndef PANOWEAVE_STITCHERS_STITCHERS_API_H
#define PANOWEAVE_STITCHERS_STITCHERS_API_H

#include "pw_export.h"

#endif
