// Two instances of the program at once: while one instance's job works in
// the shared job root, a second instance's job runs in a root of its own
// and neither disturbs the other's work folders or results.
#include "apptestsupport.h"
#include "jobroot.h"
#include "jobtestsupport.h"
#include "mainwindow.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>

class JobInstancesTest : public QObject {
    Q_OBJECT

private slots:
    void twoInstancesAtOnce() {
        FreshUser user;
        const QString save = user.dataFolder() + "FileStorage";
        const QString signal = user.home() + "/signal";
        QDir().mkpath(signal);
        const QString first = user.home() + "/cards/first.jpg";
        const QString second = user.home() + "/cards/second.jpg";
        writeCameraFile(first, "Trip", "first");
        writeCameraFile(second, "Trip", "second");

        QProcess other;
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(PARVEX_INSTANCE_CHILD, {first, signal});
        QVERIFY(other.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(signal + "/holding"), 20000);
        const QString otherFolder = QString::fromUtf8(readAll(signal + "/holding"));
        QCOMPARE(otherFolder, JobRoot::sharedRootPath() + "0/");
        QVERIFY(QFile::exists(otherFolder + "HE.jpg"));

        fakelib::reset();
        {
            MainWindow window;
            window.setJobLibrary(fakelib::library());
            FileDialogs dialogs;
            dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&) {
                return QStringList{second};
            };
            window.setFileDialogs(dialogs);
            QTest::mouseClick(window.findChild<QPushButton*>("myPinjieBtn"), Qt::LeftButton);
            QTRY_COMPARE(window.status(), 2);
        }
        const std::vector<QString> ownFolders = fakelib::seenFolders();
        QCOMPARE(ownFolders.size(), size_t(1));
        QVERIFY(!ownFolders.front().startsWith(JobRoot::sharedRootPath()));
        QVERIFY(ownFolders.front().startsWith(user.temporaryDataFolder()));
        QVERIFY(!QDir(ownFolders.front()).exists());
        QVERIFY(QFile::exists(otherFolder + "HE.jpg"));
        QVERIFY(QFile::exists(save + "/Stitched pictures/Trip/second.jpg"));

        QVERIFY(writeTextFile(signal + "/release", "go"));
        QVERIFY(other.waitForFinished(20000));
        QCOMPARE(other.exitStatus(), QProcess::NormalExit);
        QCOMPARE(other.exitCode(), 0);
        QVERIFY(QFile::exists(save + "/Stitched pictures/Trip/first.jpg"));
        QVERIFY(QDir(user.temporaryDataFolder()).entryList({"temp*"}, QDir::Dirs).isEmpty());
    }
};

QTEST_MAIN(JobInstancesTest)
#include "job_instances_test.moc"
