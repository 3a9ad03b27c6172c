// Folders of the program that more than one part of it uses.
#ifndef PARVEX_APPPATHS_H
#define PARVEX_APPPATHS_H

#include <QString>

// Name of the program's folders under Documents and under the temporary folder.
inline constexpr const char* kProgramFolderName = "Parvex factory";

// The temporary data folder: system temporary folder + "/Parvex factory/".
// It holds the error log, the work folders of jobs and, from older versions,
// a "config.ini" that start-up moves to the data folder.
QString temporaryDataFolder();

// The data folder: the user's Documents folder + "/Parvex factory/".
QString dataFolder();

#endif
