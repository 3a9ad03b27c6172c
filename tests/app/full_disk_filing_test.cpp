// Both commands with the real library into a save folder on a nearly full
// disk (a small tmpfs mounted in a mount namespace of the test's own; the
// test is skipped where mounting is not allowed): the filing fails whole,
// leaving neither a partial result nor a folder it made, the result view
// counts the file as failed, and "err.log" holds the file's line with the
// program's filing code.
#include "apptestsupport.h"
#include "apptypes.h"
#include "jobtestsupport.h"
#include "mainwindow.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDirIterator>
#include <QPushButton>
#include <QTest>

#include "testsupport/shot_camera_file.h"

namespace {

// A tmpfs of `bytes` bytes on the folder while the object lives, seen by
// this thread and the threads it starts afterwards.
class SmallDisk {
public:
    SmallDisk(const QString& folder, qint64 bytes) : m_folder(QFile::encodeName(folder)) {
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0) return;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        const QByteArray options = "size=" + QByteArray::number(bytes);
        m_mounted = mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallDisk() {
        if (m_mounted) umount2(m_folder.constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
};

QStringList entriesUnder(const QString& folder) {
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) all << QDir(folder).relativeFilePath(it.next());
    return all;
}

}  // namespace

class FullDiskFilingTest : public QObject {
    Q_OBJECT

private slots:
    void failedFilingLeavesNothingAndIsLogged_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<qint64>("diskBytes");
        QTest::addColumn<QString>("heading");
        // The panorama does not fit; of the lens pictures only the first.
        QTest::newRow("stitch") << "myPinjieBtn" << qint64(1 << 20) << "pinji:";
        QTest::newRow("extraction") << "myImportBtn" << qint64(300 << 10) << "jiexi:";
    }
    void failedFilingLeavesNothingAndIsLogged() {
        QFETCH(QString, button);
        QFETCH(qint64, diskBytes);
        QFETCH(QString, heading);
        FreshUser user;
        const QString save = user.home() + "/save";
        QDir().mkpath(save);
        QVERIFY(writeTextFile(user.configFile(), "[General]\nlanguage=0\nsavePath=" + save.toUtf8() + "\n"));
        const QString card = user.home() + "/cards/shot.jpg";
        QDir().mkpath(QFileInfo(card).absolutePath());
        pwtest::ShotFile shot = pwtest::makeShotFile(pwtest::ShotFileOptions());
        shot.spec.maker.photoInfo = photoInfoText("Trip", "hall");
        pwtest::writeCameraFile(shot.spec, QFile::encodeName(card).toStdString());

        const SmallDisk disk(save, diskBytes);
        if (!disk.mounted()) QSKIP("a size-limited tmpfs cannot be mounted here (needs root)");
        MainWindow window;
        FileDialogs dialogs;
        dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{card};
        };
        window.setFileDialogs(dialogs);
        QTest::mouseClick(window.findChild<QPushButton*>(button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.status() >= 2, 300000);

        QCOMPARE(entriesUnder(save), QStringList());
        QCOMPARE(readAll(user.temporaryDataFolder() + "err.log"),
                 (heading + "\n" + card + "  error code: " + QString::number(APP_FILING_FAILED) + "\n").toUtf8());
    }
};

QTEST_MAIN(FullDiskFilingTest)
#include "full_disk_filing_test.moc"
