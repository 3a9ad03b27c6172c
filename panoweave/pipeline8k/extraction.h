/* Extraction of a shot's lens pictures as "IMG_1.jpg" to "IMG_4.jpg" (lens
 * 0 to 3): a one-exposure shot gives its pictures as they are, a shot with
 * two or more exposures per lens gives the fusion of each lens's exposures.
 * Not cancellable; the maker-note record is local to the call. The outputs
 * take their names together once all four are written and decode cleanly;
 * a failed extraction writes none and leaves earlier ones as they were. */
#ifndef PANOWEAVE_PIPELINE8K_EXTRACTION_H
#define PANOWEAVE_PIPELINE8K_EXTRACTION_H

#include "pipeline8k/pipeline_state.h"

/* Splits the folder's camera file into the folder and writes the outputs
 * there: without EXIF for 4 pictures, exposures 0 and 1 of each lens fused
 * for 8 or more. Progress 0, 80, 100 (4 pictures) or 0, 20, 40, 60, 80, 100.
 * 0; 5519 (count not a multiple of 4); 5522 (0 pictures, or 8 or more
 * without a maker note; nothing written); 5521 (an output not written); 5517
 * (a lens picture of a one-exposure shot is damaged); the split's or the
 * fusion's code (5000 for a damaged exposure). */
int FutionForPCTool_base(const char* folder, StitchProgressFn progress);

/* Splits mergedFile (any path) into the work folder and writes the outputs
 * into outputFolder: the 4 pictures copied unchanged (1 / 2 when a copy
 * fails), else all exposures of each lens fused. Progress within 0..100;
 * the other codes as FutionForPCTool_base. */
int FutionForPCTool(const char* mergedFile, const char* workFolder, const char* outputFolder,
                    StitchProgressFn progress);

#endif
