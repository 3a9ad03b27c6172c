// How the main window asks the user for camera files and for a save folder.
// The program uses Qt's modal file dialogs; tests put stand-ins in their place.
#ifndef PARVEX_FILEDIALOGS_H
#define PARVEX_FILEDIALOGS_H

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct FileDialogs {
    std::function<QStringList(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        openFileNames;
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder)> existingDirectory;

    // QFileDialog::getOpenFileNames and QFileDialog::getExistingDirectory
    // (folders only).
    static FileDialogs qtDialogs();
};

#endif
