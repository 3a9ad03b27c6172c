/*
 * Fills a FileDialogs record with lambdas that open Qt's modal multi-file picker and its
 * folder-only picker. They return the chosen paths, or an empty result when the user cancels.
 */
#include "filedialogs.h"

#include <QFileDialog>

FileDialogs FileDialogs::qtDialogs() {
    FileDialogs dialogs;
    dialogs.openFileNames = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
    };
    dialogs.existingDirectory = [](QWidget* parent, const QString& caption, const QString& folder) {
        return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
    };
    return dialogs;
}
