// Two instances of the program at once: while one instance's job works in
// the shared job root, a second instance's job runs in a root of its own
// and neither disturbs the other's work folders or results; two instances
// that file different shots under one name at the same moment keep both.
#include "apptestsupport.h"
#include "jobroot.h"
#include "jobtestsupport.h"
#include "mainwindow.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>

namespace {

// A window that stitches the given file with the stand-in library.
void startStitch(MainWindow& window, const QString& cameraFile) {
    window.setJobLibrary(fakelib::library());
    FileDialogs dialogs;
    dialogs.openFileNames = [cameraFile](QWidget*, const QString&, const QString&, const QString&) {
        return QStringList{cameraFile};
    };
    window.setFileDialogs(dialogs);
    QTest::mouseClick(window.findChild<QPushButton*>("myPinjieBtn"), Qt::LeftButton);
}

}  // namespace

class JobInstancesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fakelib::reset();
        m_user = std::make_unique<FreshUser>();
        QDir().mkpath(signalFolder());
    }
    void cleanup() {
        if (m_other.state() != QProcess::NotRunning) {
            releaseOther();
            m_other.waitForFinished(20000);
        }
        m_user.reset();
    }

    void twoInstancesAtOnce() {
        const QString save = m_user->dataFolder() + "FileStorage";
        writeCameraFile(card("first"), "Trip", "first");
        writeCameraFile(card("second"), "Trip", "second");

        QVERIFY(startOther(card("first")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(signalFolder() + "/holding"), 20000);
        const QString otherFolder = QString::fromUtf8(readAll(signalFolder() + "/holding"));
        QCOMPARE(otherFolder, JobRoot::sharedRootPath() + "0/");
        QVERIFY(QFile::exists(otherFolder + "HE.jpg"));

        {
            MainWindow window;
            startStitch(window, card("second"));
            QTRY_COMPARE(window.status(), 2);
        }
        const std::vector<QString> ownFolders = fakelib::seenFolders();
        QCOMPARE(ownFolders.size(), size_t(1));
        QVERIFY(!ownFolders.front().startsWith(JobRoot::sharedRootPath()));
        QVERIFY(ownFolders.front().startsWith(m_user->temporaryDataFolder()));
        QVERIFY(!QDir(ownFolders.front()).exists());
        QVERIFY(QFile::exists(otherFolder + "HE.jpg"));
        QVERIFY(QFile::exists(save + "/Stitched pictures/Trip/second.jpg"));

        QVERIFY(releaseOther());
        QVERIFY(otherSucceeded());
        QVERIFY(QFile::exists(save + "/Stitched pictures/Trip/first.jpg"));
        QVERIFY(QDir(m_user->temporaryDataFolder()).entryList({"temp*"}, QDir::Dirs).isEmpty());
    }

    // Both instances hold in the library until they are let go together,
    // then file a shot named "Trip/x" each: two cameras' shots, so both
    // panoramas stay, under "x.jpg" and "x (2).jpg".
    void twoInstancesFileOneNameAtOnce() {
        const QString album = m_user->dataFolder() + "FileStorage/Stitched pictures/Trip/";
        const QByteArray firstShot = writeCameraFile(card("first"), "Trip", "x");
        const QByteArray secondShot =
            writeCameraFile(card("second"), "Trip", "x", QByteArray(), [](pwtest::CameraFileSpec& s) {
                s.maker.keptTag3 = "SN9999999999";
                s.maker.wifiName = "PV_4L_9F9F9F";
            });

        QVERIFY(startOther(card("first")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(signalFolder() + "/holding"), 20000);
        fakelib::holdIndex = 0;
        fakelib::cancelEndsHold = false;
        {
            MainWindow window;
            startStitch(window, card("second"));
            QTRY_COMPARE_WITH_TIMEOUT(fakelib::holding.load(), 0, 20000);
            QVERIFY(releaseOther());
            fakelib::gate = 2;
            QTRY_COMPARE_WITH_TIMEOUT(window.status(), 2, 20000);
            QVERIFY(otherSucceeded());
        }
        QCOMPARE(QDir(album).entryList(QDir::Files | QDir::Hidden), (QStringList{"x (2).jpg", "x.jpg"}));
        const QSet<QByteArray> filed{readAll(album + "x.jpg"), readAll(album + "x (2).jpg")};
        QCOMPARE(filed, (QSet<QByteArray>{firstShot, secondShot}));
    }

private:
    QString signalFolder() const { return m_user->home() + "/signal"; }
    QString card(const char* name) const { return m_user->home() + "/cards/" + name + ".jpg"; }

    // Starts the other instance on the camera file; inside its library call
    // it writes "holding" to the signal folder and waits for "release".
    bool startOther(const QString& cameraFile) {
        m_other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_other.start(PARVEX_INSTANCE_CHILD, {cameraFile, signalFolder()});
        return m_other.waitForStarted();
    }
    bool releaseOther() { return writeTextFile(signalFolder() + "/release", "go"); }
    // The other instance ended with its file filed (it may have ended while
    // this one waited).
    bool otherSucceeded() {
        const bool ended = m_other.state() == QProcess::NotRunning || m_other.waitForFinished(20000);
        return ended && m_other.exitStatus() == QProcess::NormalExit && m_other.exitCode() == 0;
    }

    std::unique_ptr<FreshUser> m_user;
    QProcess m_other;
};

QTEST_MAIN(JobInstancesTest)
#include "job_instances_test.moc"
