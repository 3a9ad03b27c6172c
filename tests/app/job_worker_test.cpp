// The job worker with a stand-in library: work folders and the job root,
// names from the photo information made safe, filing without losing files
// (an earlier result replaced only by its own shot, several filers taking
// one name at once), failures, a cancel in the middle of a job, the root
// lock, and the EXIF rewriting of extracted pictures.
#include "apptestsupport.h"
#include "apptypes.h"
#include "exifrewrite.h"
#include "jobroot.h"
#include "jobtestsupport.h"
#include "jobworker.h"
#include "outputfiling.h"
#include "photoinfo.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

struct JobOutcome {
    uint okCount = 0;
    QStringList errors;
    QList<uint> started;
};

}  // namespace

// What makes a later camera file of the same names a shot of its own.
enum class Difference { None, CaptureTime, CameraSerial, WifiName, NoCaptureTime };
Q_DECLARE_METATYPE(Difference)

namespace {

SpecChange changeFor(Difference difference) {
    switch (difference) {
        case Difference::None:
            return SpecChange();
        case Difference::CaptureTime:
            return [](pwtest::CameraFileSpec& spec) { spec.primaryExif.dateTimeOriginal = "2026:12:12 08:00:01"; };
        case Difference::CameraSerial:
            return [](pwtest::CameraFileSpec& spec) { spec.maker.keptTag3 = "SN0123456780"; };
        case Difference::WifiName:
            return [](pwtest::CameraFileSpec& spec) { spec.maker.wifiName = "PV_4L_0A1B2D"; };
        case Difference::NoCaptureTime:
            return [](pwtest::CameraFileSpec& spec) { spec.primaryExif.dateTimeOriginal.clear(); };
    }
    return SpecChange();
}

// The shot identity of a file as one comparable text.
QString identityText(const QString& path) {
    const parvex::ShotIdentity id = parvex::readShotIdentity(QFile::encodeName(path).constData());
    return QString::fromStdString(id.captureTime + "|" + id.cameraSerial + "|" + id.wifiName);
}

// The camera file of shot `index` (its own capture time) in its own work
// folder, with the stand-in library's results as a successful job leaves
// them there. The work folder's path, ending in "/".
QString preparedWorkFolder(const QString& root, int index, int type) {
    const QString folder = root + QString::number(index) + "/";
    const QByteArray camera =
        writeCameraFile(folder + "HE.jpg", "Trip", "x", QByteArray::number(index), [index](pwtest::CameraFileSpec& s) {
            s.primaryExif.dateTimeOriginal = "2026:12:12 08:00:" + std::to_string(10 + index);
        });
    QByteArray path = QFile::encodeName(folder);
    if (type == WORK_STITCH)
        fakelib::stitch(path.data(), nullptr, 0);
    else
        fakelib::extract(path.data(), nullptr);
    return camera.isEmpty() ? QString() : folder;
}

}  // namespace

class JobWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fakelib::reset();
        m_user = std::make_unique<FreshUser>();
        m_cards = m_user->home() + "/相机 cards/";
        m_save = m_user->home() + "/保存 folder";
        QDir().mkpath(m_cards);
        QDir().mkpath(m_save);
    }
    void cleanup() { m_user.reset(); }

    void progressWithoutAWorkerDoesNothing() {
        QVERIFY(m_thread.load() == nullptr);
        getProgress(40);
    }

    void filesUnderSafeNames_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("album");  // null: no photo information
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("cardName");
        QTest::addColumn<QString>("expected");  // under the save folder

        const QString longAlbum(300, QChar(0x957F));  // 长, three UTF-8 bytes
        QTest::newRow("slash and colon") << int(WORK_STITCH) << "a/b"
                                         << "x:y"
                                         << "c.jpg"
                                         << "Stitched pictures/a_b/x_y.jpg";
        QTest::newRow("all nine characters") << int(WORK_STITCH) << "1\\2*3\"4?5<6>7|8"
                                             << "p"
                                             << "c.jpg"
                                             << "Stitched pictures/1_2_3_4_5_6_7_8/p.jpg";
        QTest::newRow("dot-dot album") << int(WORK_STITCH) << ".."
                                       << "p"
                                       << "c.jpg"
                                       << "Stitched pictures/Uncategorized pictures/p.jpg";
        QTest::newRow("dot photo") << int(WORK_STITCH) << "Trip"
                                   << "."
                                   << "card.jpg"
                                   << "Stitched pictures/Trip/card.jpg";
        QTest::newRow("blank album and photo") << int(WORK_STITCH) << "   "
                                               << ""
                                               << "card.jpg"
                                               << "Stitched pictures/Uncategorized pictures/card.jpg";
        QTest::newRow("controls and blanks") << int(WORK_STITCH) << " \tTrip\n "
                                             << "  x\x01y  "
                                             << "c.jpg"
                                             << "Stitched pictures/Trip/x_y.jpg";
        QTest::newRow("Chinese names") << int(WORK_STITCH) << "旅行"
                                       << "全景 1"
                                       << "c.jpg"
                                       << "Stitched pictures/旅行/全景 1.jpg";
        QTest::newRow("long album is cut") << int(WORK_STITCH) << longAlbum << "p"
                                           << "c.jpg"
                                           << "Stitched pictures/" + longAlbum.left(60) + "/p.jpg";
        QTest::newRow("no photo information") << int(WORK_STITCH) << QString() << QString() << "pano.left.jpg"
                                              << "Stitched pictures/Uncategorized pictures/pano.left.jpg";
        QTest::newRow("name without a dot") << int(WORK_STITCH) << QString() << QString() << "card"
                                            << "Stitched pictures/Uncategorized pictures/card.jpg";
        QTest::newRow("name with only an extension") << int(WORK_STITCH) << QString() << QString() << "..jpg"
                                                     << "Stitched pictures/Uncategorized pictures/..jpg.jpg";
        QTest::newRow("extraction") << int(WORK_EXTRACT_ORIGINALS) << "a/b"
                                    << "x:y"
                                    << "c.jpg"
                                    << "Original pictures/a_b/x_y/IMG_4.jpg";
        QTest::newRow("extraction, dot-dot photo") << int(WORK_EXTRACT_ORIGINALS) << "Trip"
                                                   << ".."
                                                   << "c.jpg"
                                                   << "Original pictures/Trip/c/IMG_1.jpg";
    }
    void filesUnderSafeNames() {
        QFETCH(int, type);
        QFETCH(QString, album);
        QFETCH(QString, photo);
        QFETCH(QString, cardName);
        QFETCH(QString, expected);
        const QString card = m_cards + cardName;
        QVERIFY(!writeCameraFile(card, album, photo).isEmpty());

        const JobOutcome outcome = runJob({card}, type);
        QCOMPARE(outcome.okCount, 1u);
        QVERIFY(outcome.errors.isEmpty());
        QVERIFY2(QFile::exists(m_save + "/" + expected), qPrintable(listSaveFolder()));
        QCOMPARE(outcome.started, QList<uint>{1});
    }

    // Two files of one job with the same names keep both; the next job
    // replaces both results, and adds no third.
    void sameNamesInOneJobKeepBoth() {
        const QByteArray first = writeCameraFile(m_cards + "one.jpg", "Trip", "x", "one");
        const QByteArray second = writeCameraFile(m_cards + "two.jpg", "Trip", "x", "two");
        QCOMPARE(runJob({m_cards + "one.jpg", m_cards + "two.jpg"}, WORK_STITCH).okCount, 2u);
        const QString album = m_save + "/Stitched pictures/Trip/";
        QCOMPARE(readAll(album + "x.jpg"), first);
        QCOMPARE(readAll(album + "x (2).jpg"), second);

        const QByteArray newer = writeCameraFile(m_cards + "one.jpg", "Trip", "x", "newer");
        QCOMPARE(runJob({m_cards + "one.jpg", m_cards + "two.jpg"}, WORK_STITCH).okCount, 2u);
        QCOMPARE(readAll(album + "x.jpg"), newer);
        QCOMPARE(QDir(album).entryList(QDir::Files).size(), 2);
    }

    void sameShotInOneExtractionKeepsBoth() {
        writeCameraFile(m_cards + "one.jpg", "Trip", "x");
        writeCameraFile(m_cards + "two.jpg", "Trip", "x");
        QCOMPARE(runJob({m_cards + "one.jpg", m_cards + "two.jpg"}, WORK_EXTRACT_ORIGINALS).okCount, 2u);
        for (const char* shot : {"x", "x (2)"}) {
            for (int k = 1; k <= 4; ++k)
                QVERIFY(
                    QFile::exists(m_save + "/Original pictures/Trip/" + shot + "/IMG_" + QString::number(k) + ".jpg"));
        }
    }

    // A result an earlier job filed is replaced when the same shot is filed
    // again under its names, and kept when a different shot (another capture
    // time or camera) comes: that one takes the next free name. Without a
    // capture time no shot counts as the same.
    void anEarlierResultIsReplacedOnlyByItsOwnShot_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<Difference>("difference");
        const std::pair<const char*, Difference> kDifferences[] = {{"same shot", Difference::None},
                                                                   {"other capture time", Difference::CaptureTime},
                                                                   {"other camera serial", Difference::CameraSerial},
                                                                   {"other Wi-Fi name", Difference::WifiName}};
        for (const auto& [name, difference] : kDifferences) {
            QTest::addRow("panorama, %s", name) << int(WORK_STITCH) << difference;
            QTest::addRow("lens pictures, %s", name) << int(WORK_EXTRACT_ORIGINALS) << difference;
        }
        QTest::newRow("panorama, no capture time") << int(WORK_STITCH) << Difference::NoCaptureTime;
    }
    void anEarlierResultIsReplacedOnlyByItsOwnShot() {
        QFETCH(int, type);
        QFETCH(Difference, difference);
        // Without a capture time the earlier shot lacks one too.
        const SpecChange earlierChange = difference == Difference::NoCaptureTime ? changeFor(difference) : SpecChange();
        const QString first = m_cards + "first.jpg";
        const QString second = m_cards + "second.jpg";
        const QByteArray earlier = writeCameraFile(first, "Trip", "IMG_0001", "earlier", earlierChange);
        QCOMPARE(runJob({first}, type).okCount, 1u);
        const QByteArray later = writeCameraFile(second, "Trip", "IMG_0001", "later", changeFor(difference));
        QCOMPARE(runJob({second}, type).okCount, 1u);

        const bool replaced = difference == Difference::None;
        if (type == WORK_STITCH) {
            const QString album = m_save + "/Stitched pictures/Trip/";
            QCOMPARE(readAll(album + "IMG_0001.jpg"), replaced ? later : earlier);
            QCOMPARE(readAll(album + "IMG_0001 (2).jpg"), replaced ? QByteArray() : later);
            QCOMPARE(QDir(album).entryList(QDir::Files | QDir::Hidden).size(), replaced ? 1 : 2);
        } else {
            const QString album = m_save + "/Original pictures/Trip/";
            QCOMPARE(QDir(album).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     replaced ? QStringList{"IMG_0001"} : (QStringList{"IMG_0001", "IMG_0001 (2)"}));
            for (int k = 1; k <= 4; ++k) {
                const QString picture = "/IMG_" + QString::number(k) + ".jpg";
                QCOMPARE(identityText(album + "IMG_0001" + picture), identityText(replaced ? second : first));
                if (!replaced) QCOMPARE(identityText(album + "IMG_0001 (2)" + picture), identityText(second));
            }
        }
    }

    // A filed panorama gets the permissions of any new file (the umask's),
    // not those of a private temporary file.
    void aFiledPanoramaHasTheModeOfANewFile() {
        writeCameraFile(m_cards + "a.jpg", "Trip", "a");
        QCOMPARE(runJob({m_cards + "a.jpg"}, WORK_STITCH).okCount, 1u);
        const QString album = m_save + "/Stitched pictures/Trip/";
        QVERIFY(writeTextFile(album + "reference", "new"));
        QCOMPARE(QFile::permissions(album + "a.jpg"), QFile::permissions(album + "reference"));
    }

    // Several jobs (as of several program instances) filing different shots
    // under one name at the same moment: every shot keeps a name of its own,
    // whole, and nothing else is left in the album.
    void filersAtOnceKeepEveryShot_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("panoramas") << int(WORK_STITCH);
        QTest::newRow("lens pictures") << int(WORK_EXTRACT_ORIGINALS);
    }
    void filersAtOnceKeepEveryShot() {
        QFETCH(int, type);
        constexpr int kFilers = 6;
        QStringList workFolders;
        for (int i = 0; i < kFilers; ++i) workFolders << preparedWorkFolder(m_user->tmp() + "/work/", i, type);
        QVERIFY(!workFolders.contains(QString()));

        const QString subFolder = type == WORK_STITCH ? kStitchedSubFolder : kOriginalsSubFolder;
        std::atomic<int> waiting{kFilers};
        std::vector<int> filed(kFilers, 0);
        std::vector<std::thread> filers;
        for (int i = 0; i < kFilers; ++i) {
            filers.emplace_back([&, i] {
                ResultFiler filer(m_save, subFolder, {});
                const PhotoNames names{"Trip", "x"};
                --waiting;
                while (waiting.load() > 0) std::this_thread::yield();
                filed[i] = type == WORK_STITCH ? filer.fileStitched(workFolders[i], names)
                                               : filer.fileOriginals(workFolders[i], names);
            });
        }
        for (std::thread& filer : filers) filer.join();
        QCOMPARE(filed, std::vector<int>(kFilers, 1));

        const QString album = m_save + subFolder + "Trip/";
        const QStringList entries = QDir(album).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QCOMPARE(entries.size(), kFilers);
        QSet<QString> shots;
        for (const QString& entry : entries) {
            const QString result = album + entry + (type == WORK_STITCH ? "" : "/IMG_4.jpg");
            shots.insert(identityText(result));
            if (type == WORK_STITCH) QVERIFY(!readAll(result).isEmpty());
        }
        QSet<QString> expected;
        for (const QString& folder : workFolders) expected.insert(identityText(folder + "HE.jpg"));
        QCOMPARE(shots, expected);
    }

    // A camera file the user keeps where its result would go is never
    // overwritten: the result takes the next free name.
    void aChosenFileIsNeverOverwritten_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("inputPath");  // under the save folder
        QTest::addColumn<QString>("resultPath");
        QTest::newRow("panorama") << int(WORK_STITCH) << "Stitched pictures/Trip/IMG_0001.jpg"
                                  << "Stitched pictures/Trip/IMG_0001 (2).jpg";
        QTest::newRow("lens pictures") << int(WORK_EXTRACT_ORIGINALS) << "Original pictures/Trip/IMG_0001/IMG_3.jpg"
                                       << "Original pictures/Trip/IMG_0001 (2)/IMG_3.jpg";
    }
    void aChosenFileIsNeverOverwritten() {
        QFETCH(int, type);
        QFETCH(QString, inputPath);
        QFETCH(QString, resultPath);
        const QString input = m_save + "/" + inputPath;
        const QByteArray bytes = writeCameraFile(input, "Trip", "IMG_0001");
        QCOMPARE(runJob({input}, type).okCount, 1u);
        QCOMPARE(readAll(input), bytes);
        QVERIFY2(QFile::exists(m_save + "/" + resultPath), qPrintable(listSaveFolder()));
    }

    // A failure code is one error line and files nothing; a file that cannot
    // be copied in leaves the library without results: not counted, and its
    // line carries the program's filing code.
    void failuresAreReportedAndNotFiled() {
        writeCameraFile(m_cards + "a.jpg", "A", "a");
        writeCameraFile(m_cards + "b.jpg", "B", "b");
        fakelib::setResult(1, 12);
        const QStringList files = {m_cards + "a.jpg", m_cards + "b.jpg", m_cards + "missing.jpg"};
        const JobOutcome outcome = runJob(files, WORK_STITCH);
        QCOMPARE(outcome.okCount, 1u);
        QCOMPARE(outcome.errors,
                 (QStringList{m_cards + "b.jpg  error code: 12",
                              m_cards + "missing.jpg  error code: " + QString::number(APP_FILING_FAILED)}));
        QCOMPARE(outcome.started, (QList<uint>{1, 2, 3}));
        QVERIFY(QFile::exists(m_save + "/Stitched pictures/A/a.jpg"));
        QVERIFY(!QDir(m_save + "/Stitched pictures/B").exists());
    }

    // Extracted pictures get a new EXIF block built from the camera file.
    void extractedPicturesGetTheirExifRewritten() {
        writeCameraFile(m_cards + "a.jpg", "Trip", "a");
        QCOMPARE(runJob({m_cards + "a.jpg"}, WORK_EXTRACT_ORIGINALS).okCount, 1u);
        parvex::ModifyExif reader;
        parvex::ByteBuffer app0, app1;
        const QByteArray filed = QFile::encodeName(m_save + "/Original pictures/Trip/a/IMG_2.jpg");
        QCOMPARE(reader.getExifInfoFromFile(filed.constData(), &app0, &app1), 0);
        QVERIFY(!app1.empty());
        const std::string exif(app1.begin(), app1.end());
        QVERIFY(exif.find("Parvex") != std::string::npos);
    }

    // An empty job clears what a broken job left behind and ends at once.
    void emptyJobClearsTheRoot() {
        QVERIFY(writeTextFile(JobRoot::sharedRootPath() + "7/HE.jpg", "left over"));
        const JobOutcome outcome = runJob({}, WORK_STITCH);
        QCOMPARE(outcome.okCount, 0u);
        QVERIFY(outcome.started.isEmpty());
        QVERIFY(!QDir(JobRoot::sharedRootPath()).exists());
    }

    // A cancel during the stitch of file 3 of 5: that file reports 8778,
    // files 4 and 5 are not touched, the job root is gone.
    void cancelOnTheThirdOfFive() {
        QStringList files;
        for (int i = 0; i < 5; ++i) {
            files << m_cards + QString("card%1.jpg").arg(i);
            writeCameraFile(files.last(), "Trip", QString("p%1").arg(i));
        }
        fakelib::holdIndex = 2;
        MyThread worker(fakelib::library());
        QSignalSpy done(&worker, &MyThread::isDone);
        QSignalSpy errors(&worker, &MyThread::showError);
        worker.setJob(files, m_save);
        MyThread::setWorkType(WORK_STITCH);
        worker.startJob();
        QTRY_COMPARE_WITH_TIMEOUT(fakelib::holding.load(), 2, 10000);
        QVERIFY(QFile::exists(JobRoot::sharedRootPath() + "2/HE.jpg"));
        worker.requestStop();
        worker.stopStitch();
        QVERIFY(worker.wait(10000));
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toUInt(), 2u);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().first().toString(), files[2] + "  error code: 8778");
        QCOMPARE(fakelib::seenIndices(), (std::set<int>{0, 1, 2}));
        QCOMPARE(QDir(m_save + "/Stitched pictures/Trip").entryList(QDir::Files), (QStringList{"p0.jpg", "p1.jpg"}));
        QVERIFY(!QDir(JobRoot::sharedRootPath()).exists());
    }

    // A worker thread that cannot be created runs the job on the caller's
    // thread, so the job still ends.
    void failedThreadStartRunsTheJobInline() {
        writeCameraFile(m_cards + "a.jpg", "Trip", "a");
        MyThread worker(fakelib::library());
        worker.setStackSize(1);  // refused by the thread library
        QSignalSpy done(&worker, &MyThread::isDone);
        worker.setJob({m_cards + "a.jpg"}, m_save);
        MyThread::setWorkType(WORK_STITCH);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("QThread::start: Thread stack size error.*"));
        worker.startJob();
        QCOMPARE(done.size(), 1);
        QCOMPARE(done.first().first().toUInt(), 1u);
        QVERIFY(QFile::exists(m_save + "/Stitched pictures/Trip/a.jpg"));
    }

    // While one root is held, a second job works in a root of its own and
    // leaves the first one's files alone.
    void aHeldRootIsNotWiped() {
        auto first = std::make_unique<JobRoot>();
        QCOMPARE(first->path(), JobRoot::sharedRootPath());
        QVERIFY(writeTextFile(first->path() + "0/HE.jpg", "busy"));
        {
            const JobRoot second;
            QVERIFY(second.path() != first->path());
            QVERIFY(second.path().startsWith(m_user->temporaryDataFolder()));
            QVERIFY(QDir(second.path()).exists());
            QCOMPARE(readAll(first->path() + "0/HE.jpg"), QByteArray("busy"));
        }
        QCOMPARE(readAll(first->path() + "0/HE.jpg"), QByteArray("busy"));
        first.reset();
        QVERIFY(!QDir(JobRoot::sharedRootPath()).exists());
        const JobRoot again;
        QCOMPARE(again.path(), JobRoot::sharedRootPath());
    }

private:
    JobOutcome runJob(const QStringList& files, int type) {
        MyThread worker(fakelib::library());
        QSignalSpy done(&worker, &MyThread::isDone);
        QSignalSpy errors(&worker, &MyThread::showError);
        QSignalSpy started(&worker, &MyThread::parsedOne);
        worker.setJob(files, m_save);
        MyThread::setWorkType(type);
        worker.startJob();
        JobOutcome outcome;
        if (!worker.wait(30000) || done.size() != 1) return outcome;
        outcome.okCount = done.first().first().toUInt();
        for (const QList<QVariant>& args : errors) outcome.errors << args.first().toString();
        for (const QList<QVariant>& args : started) outcome.started << args.first().toUInt();
        return outcome;
    }

    QString listSaveFolder() const {
        QStringList all;
        QDirIterator it(m_save, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) all << it.next();
        return all.join("\n");
    }

    std::unique_ptr<FreshUser> m_user;
    QString m_cards;
    QString m_save;
};

QTEST_MAIN(JobWorkerTest)
#include "job_worker_test.moc"
