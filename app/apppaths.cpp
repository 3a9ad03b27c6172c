/*
 * Builds the program's two folder paths from Qt's standard locations, each ending in a slash.
 */
#include "apppaths.h"

#include <QDir>
#include <QStandardPaths>

QString temporaryDataFolder() { return QDir::tempPath() + "/" + kProgramFolderName + "/"; }

QString dataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/" + kProgramFolderName + "/";
}
