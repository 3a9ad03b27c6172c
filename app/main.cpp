// Entry of the desktop program "Parvex factory".
//
// For the start-up test only: when the environment variable
// PARVEX_FACTORY_SCREENSHOT names a file, the program saves a PNG picture of
// its window there once the first view is on screen, and quits.
#include "mainwindow.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>

namespace {

void saveScreenshotAndQuit(MainWindow& window, const QString& path) {
    QPixmap picture;
    if (QScreen* screen = window.screen()) picture = screen->grabWindow(window.winId());
    if (picture.isNull()) picture = window.grab();
    const bool saved = picture.save(path, "PNG");
    QCoreApplication::exit(saved ? 0 : 1);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    QDir::setCurrent(QCoreApplication::applicationDirPath());

    const QString screenshotPath = qEnvironmentVariable("PARVEX_FACTORY_SCREENSHOT");
    if (!screenshotPath.isEmpty())
        QTimer::singleShot(500, &window, [&window, screenshotPath] { saveScreenshotAndQuit(window, screenshotPath); });
    return app.exec();
}
