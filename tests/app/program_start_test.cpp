// Starts the real program binary on a virtual X display (Xvfb) with the real
// libPanoweave and saves a picture of its home view under the build folder.
// The dynamic loader's file trace shows which shared objects the process
// loaded: libPanoweave must be among them, while OpenCV's window module
// (built on Qt 5) must not, so only Qt 6 is in the process.
#include "apptestsupport.h"

#include <QImage>
#include <QProcess>
#include <QTest>

namespace {

// A colour is "dark background" or "accent red" by its dominant channels.
bool isDark(QRgb c) { return qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 90; }
bool isAccent(QRgb c) { return qRed(c) > 200 && qGreen(c) < 110 && qBlue(c) < 120; }

}  // namespace

class ProgramStartTest : public QObject {
    Q_OBJECT

private slots:
    void homeViewIsShownWithTheLibraryLoaded() {
        FreshUser user;
        const QString shotDir = PARVEX_SCREENSHOT_DIR;
        QVERIFY(QDir().mkpath(shotDir));
        const QString shot = shotDir + "/parvex_factory_home.png";
        QFile::remove(shot);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("PARVEX_FACTORY_SCREENSHOT", shot);
        env.insert("LANG", "en_US.UTF-8");
        env.insert("LC_ALL", "C.UTF-8");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start("xvfb-run", {"-a", "-s", "-screen 0 1920x1080x24", "env", "LD_DEBUG=files", PARVEX_FACTORY_BIN});
        QVERIFY2(program.waitForStarted(10000), "xvfb-run could not be started");
        QVERIFY(program.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(program.readAll());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0, qPrintable(output));

        QVERIFY2(output.contains("file=libPanoweave.so"), "libPanoweave was not loaded");
        QVERIFY2(!output.contains("libQt5"), "a Qt 5 library was loaded");
        QVERIFY2(!output.contains("libopencv_highgui"), "OpenCV's window module was loaded");

        const QImage image(shot);
        QVERIFY2(!image.isNull(), qPrintable(shot));
        QCOMPARE(image.size(), QSize(810, 540));
        QVERIFY(isDark(image.pixel(405, 120)));
        QVERIFY(isAccent(image.pixel(230, 330)));  // face of the extract button
        QVERIFY(isAccent(image.pixel(580, 330)));  // face of the stitch button
        QVERIFY(!QFile::exists(user.configFile()));
    }
};

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
