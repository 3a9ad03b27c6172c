// The library's result codes in words, for the command-line driver.
#ifndef PANOWEAVE_CLI_RESULT_WORDS_H
#define PANOWEAVE_CLI_RESULT_WORDS_H

#include <string>

// What a result of Parvex_mosaic_base (stitch) or
// Parvex_FutionForPCTool_base (extract) means.
std::string resultWords(int code, bool stitch);

#endif
