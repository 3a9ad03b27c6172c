/* Folders, relative to the process's working folder, into which the older
 * chart-based tools drop their diagnostic files. They are never created by
 * the library: a tool whose folder is missing simply writes nothing. */
#ifndef PANOWEAVE_IMAGECORE_DEBUG_FOLDERS_H
#define PANOWEAVE_IMAGECORE_DEBUG_FOLDERS_H

/* "../RELDLib/SaveFusionPath-保存重合区域/" ("keep the overlap regions"), the
 * Chinese words as GBK bytes. */
constexpr const char* kFusionDebugFolder =
    "../RELDLib/SaveFusionPath-\xB1\xA3\xB4\xE6\xD6\xD8\xBA\xCF\xC7\xF8\xD3\xF2/";

#endif
