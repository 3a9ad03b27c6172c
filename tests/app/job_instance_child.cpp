// A second instance of the program for the two-instances test: a window
// that stitches one camera file with the stand-in library, which waits in
// its first file until the parent test lets it go.
//   job_instance_child <camera file> <signal folder>
// It writes <signal folder>/holding (the work folder in use) once inside the
// library, goes on when <signal folder>/release exists, and exits with 0
// when its job ended with the file filed.
#include "jobtestsupport.h"
#include "mainwindow.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <thread>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) return 2;
    const QString cameraFile = QString::fromLocal8Bit(argv[1]);
    const QString signalFolder = QString::fromLocal8Bit(argv[2]);

    fakelib::holdIndex = 0;
    fakelib::cancelEndsHold = false;
    std::thread gatekeeper([signalFolder] {
        while (fakelib::holding.load() != 0) QThread::msleep(5);
        QFile holding(signalFolder + "/holding");
        if (holding.open(QIODevice::WriteOnly)) holding.write(fakelib::seenFolders().front().toUtf8());
        holding.close();
        while (!QFile::exists(signalFolder + "/release")) QThread::msleep(5);
        fakelib::gate = 2;
    });

    int exitCode = 1;
    {
        MainWindow window;
        window.setJobLibrary(fakelib::library());
        FileDialogs dialogs;
        dialogs.openFileNames = [cameraFile](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{cameraFile};
        };
        window.setFileDialogs(dialogs);
        window.findChild<QPushButton*>("myPinjieBtn")->click();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &window, [&] {
            if (window.status() >= 2) {
                exitCode = window.status() == 2 ? 0 : 1;
                app.quit();
            }
        });
        poll.start(10);
        app.exec();
    }
    gatekeeper.join();
    return exitCode;
}
