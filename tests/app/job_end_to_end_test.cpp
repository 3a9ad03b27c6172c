// The program's two commands end to end with the real library: a generated
// four-picture shot is stitched and an eight-picture shot extracted, from
// camera files with Chinese names into a save folder with a Chinese name.
// The panorama and the lens pictures land in their album folders; exiftool
// (when installed) shows the GPano tags of the panorama and the rewritten
// EXIF of the lens pictures; both results carry their camera file's shot
// identity, so filing the same shot again replaces them. A picture of the
// result view is saved; the window speaks English there, which needs no
// Chinese font to be legible.
#include "apptestsupport.h"
#include "jobroot.h"
#include "jobtestsupport.h"
#include "mainwindow.h"
#include "photoinfo.h"

#include <QImageReader>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "testsupport/shot_camera_file.h"

namespace {

// exiftool's tags of a file as one JSON object (group names included); an
// empty object when exiftool fails.
QJsonObject exifToolTags(const QString& exiftool, const QString& file) {
    QProcess process;
    process.start(exiftool, {"-j", "-G1", "-n", file});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return QJsonObject();
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array().first().toObject();
}

}  // namespace

class JobEndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void stitchAndExtractWithChineseNames() {
        FreshUser user;
        const QString save = user.home() + "/保存的 照片";
        QDir().mkpath(save);
        QVERIFY(writeTextFile(user.configFile(), "[General]\nlanguage=0\nsavePath=" + save.toUtf8() + "\n"));
        const QString stitchCard = user.home() + "/相机 文件/全景 一.jpg";
        const QString extractCard = user.home() + "/相机 文件/原图 二.jpg";
        writeShot(stitchCard, 4, "客厅");
        writeShot(extractCard, 8, "卧室");

        MainWindow window;
        QStringList chosen;
        FileDialogs dialogs;
        dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
        window.setFileDialogs(dialogs);

        chosen = {stitchCard};
        QTest::mouseClick(window.findChild<QPushButton*>("myPinjieBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.status() >= 2, 300000);
        QCOMPARE(window.findChild<QLabel*>("myStatusLabel")->text(), QString("pictures stitched  (1 piece)"));
        const QString panorama = save + "/Stitched pictures/旅行 二〇二六/客厅.jpg";
        QCOMPARE(QImageReader(panorama).size(), QSize(8000, 4000));

        QTest::mouseClick(window.findChild<QPushButton*>("myBackBtn"), Qt::LeftButton);
        chosen = {extractCard};
        QTest::mouseClick(window.findChild<QPushButton*>("myImportBtn"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(window.status() >= 2, 300000);
        QCOMPARE(window.findChild<QLabel*>("myStatusLabel")->text(), QString("pictures extracted (1 piece)"));
        const QString shotFolder = save + "/Original pictures/旅行 二〇二六/卧室/";
        for (int k = 1; k <= 4; ++k) QVERIFY(QImageReader(shotFolder + QString("IMG_%1.jpg").arg(k)).canRead());
        QVERIFY(!QFile::exists(user.temporaryDataFolder() + "err.log"));
        QVERIFY(QDir(user.temporaryDataFolder()).entryList({"temp*"}, QDir::Dirs).isEmpty());

        const auto shotOf = [](const QString& path) { return parvex::readShotIdentity(QFile::encodeName(path)); };
        QVERIFY(parvex::isSameShot(shotOf(panorama), shotOf(stitchCard)));
        QVERIFY(parvex::isSameShot(shotOf(shotFolder + "IMG_1.jpg"), shotOf(extractCard)));

        const QString folder = QStringLiteral(PARVEX_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        QVERIFY(window.grab().save(folder + "/job_end_to_end_result.png", "PNG"));

        const QString exiftool = QStandardPaths::findExecutable("exiftool");
        if (exiftool.isEmpty()) QSKIP("exiftool is not installed");
        const QJsonObject pano = exifToolTags(exiftool, panorama);
        QCOMPARE(pano.value("XMP-GPano:ProjectionType").toString(), QString("equirectangular"));
        QCOMPARE(pano.value("XMP-GPano:FullPanoWidthPixels").toInt(), 8000);
        QCOMPARE(pano.value("XMP-GPano:FullPanoHeightPixels").toInt(), 4000);

        const QJsonObject source = exifToolTags(exiftool, extractCard);
        const QJsonObject lens = exifToolTags(exiftool, shotFolder + "IMG_1.jpg");
        // The camera's model pair "Parvex" "pell2" is renamed on the lens pictures.
        QCOMPARE(source.value("IFD0:Model").toString(), QString("pell2"));
        QCOMPARE(lens.value("IFD0:Make").toString(), QString("KORDAN"));
        QCOMPARE(lens.value("IFD0:Model").toString(), QString("Parvex pell2"));
        for (const char* tag :
             {"IFD0:Software", "ExifIFD:DateTimeOriginal", "GPS:GPSLatitude", "GPS:GPSLongitude", "GPS:GPSAltitude"}) {
            QVERIFY2(lens.contains(tag), tag);
            QCOMPARE(lens.value(tag), source.value(tag));
        }
        for (const char* tag : {"ExifIFD:ExposureTime", "ExifIFD:FNumber", "ExifIFD:ISO", "ExifIFD:FocalLength"})
            QVERIFY2(lens.value(tag).toDouble() > 0, tag);
    }

private:
    static void writeShot(const QString& path, int pictures, const QString& photo) {
        pwtest::ShotFileOptions options;
        options.pictures = pictures;
        pwtest::ShotFile shot = pwtest::makeShotFile(options);
        shot.spec.maker.photoInfo = photoInfoText("旅行 二〇二六", photo);
        QDir().mkpath(QFileInfo(path).absolutePath());
        pwtest::writeCameraFile(shot.spec, QFile::encodeName(path).toStdString());
    }
};

QTEST_MAIN(JobEndToEndTest)
#include "job_end_to_end_test.moc"
