// The program's worker with the real library on camera files whose lens
// pictures were damaged after the shot was taken: a stitch gives 12 and an
// extraction 5517, each as one error line, nothing is filed, and the
// earlier result of the same shot stays byte for byte. The good results
// decode without a warning in the strict decoder and in djpeg.
#include "apptestsupport.h"
#include "apptypes.h"
#include "jobtestsupport.h"
#include "jobworker.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <map>

#include "imagecore/strict_decode.h"
#include "pipeline8k/Parvex_w9k.h"
#include "testsupport/damaged_jpeg.h"
#include "testsupport/shot_camera_file.h"

namespace {

struct JobOutcome {
    uint okCount = 0;
    QStringList errors;
};

// Every file under the folder by its relative path, with its bytes.
std::map<QString, QByteArray> filesUnder(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = QFileInfo(path).isFile() ? readAll(path) : QByteArray();
    }
    return files;
}

// The four-picture shot the tests file, its album and photo named.
const pwtest::CameraFileSpec& shotSpec() {
    static const pwtest::CameraFileSpec spec = [] {
        pwtest::ShotFile shot = pwtest::makeShotFile(pwtest::ShotFileOptions());
        shot.spec.maker.photoInfo = photoInfoText("Trip", "hall");
        return shot.spec;
    }();
    return spec;
}

void writeSpec(const pwtest::CameraFileSpec& spec, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    pwtest::writeCameraFile(spec, QFile::encodeName(path).toStdString());
}

}  // namespace

class DamagedLensPicturesJobTest : public QObject {
    Q_OBJECT

private slots:
    void eachDamageKeepsTheEarlierResult_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::newRow("stitch") << int(WORK_STITCH) << int(PARVEX_LENS_PICTURE);
        QTest::newRow("extraction") << int(WORK_EXTRACT_ORIGINALS) << 5517;
    }
    void eachDamageKeepsTheEarlierResult() {
        QFETCH(int, type);
        QFETCH(int, code);
        QVERIFY2(pwtest::djpegFound(), "djpeg missing: install libjpeg-turbo-progs");
        FreshUser user;
        const QString save = user.home() + "/save";
        QDir().mkpath(save);
        const QString good = user.home() + "/cards/good/shot.jpg";
        writeSpec(shotSpec(), good);
        QCOMPARE(runJob(good, save, type).okCount, 1u);
        const std::map<QString, QByteArray> filed = filesUnder(save);
        int pictures = 0;
        for (const auto& file : filed) {
            if (file.second.isEmpty()) continue;
            const QByteArray path = QFile::encodeName(save + "/" + file.first);
            QVERIFY2(jpegFileDecodesCleanly(path.constData()), path.constData());
            QVERIFY2(pwtest::djpegDecodesCleanly(path.toStdString()), path.constData());
            ++pictures;
        }
        QCOMPARE(pictures, type == WORK_STITCH ? 1 : 4);

        for (const pwtest::CodedDataDamage damage : pwtest::allCodedDataDamages()) {
            pwtest::CameraFileSpec spec = shotSpec();
            pwtest::damageLensPicture(spec, 2, damage);
            const QString damaged = user.home() + "/cards/damaged/shot.jpg";
            writeSpec(spec, damaged);
            const JobOutcome outcome = runJob(damaged, save, type);
            QCOMPARE(outcome.okCount, 0u);
            QCOMPARE(outcome.errors, QStringList{damaged + "  error code: " + QString::number(code)});
            QVERIFY2(filesUnder(save) == filed, pwtest::damageName(damage));
        }
    }

private:
    static JobOutcome runJob(const QString& file, const QString& save, int type) {
        MyThread worker(panoweaveLibrary());
        QSignalSpy done(&worker, &MyThread::isDone);
        QSignalSpy errors(&worker, &MyThread::showError);
        worker.setJob({file}, save);
        MyThread::setWorkType(type);
        worker.startJob();
        JobOutcome outcome;
        if (!worker.wait(600000) || done.size() != 1) return outcome;
        outcome.okCount = done.first().first().toUInt();
        for (const QList<QVariant>& args : errors) outcome.errors << args.first().toString();
        return outcome;
    }
};

QTEST_MAIN(DamagedLensPicturesJobTest)
#include "damaged_lens_pictures_test.moc"
