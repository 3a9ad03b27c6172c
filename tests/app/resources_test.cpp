// The pictures and catalogues compiled into the program.
#include <QFile>
#include <QImage>
#include <QTest>

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a file name under ":/img/" with the pixel size that file must have. The row
    // tag is the file name itself, so a failing row says which picture broke. Two of the names are
    // in Chinese characters and are kept as UTF-8 bytes here.
    void picturesHaveTheirSizes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const std::pair<const char*, QSize> pictures[] = {
            {"6358.png", {810, 540}},
            {"Icon.png", {67, 67}},
            {"ImportBtn.png", {468, 204}},
            {"ImportBtnClicked.png", {468, 204}},
            {"ImportBtnDisable.png", {468, 204}},
            {"BackBtn.png", {186, 54}},
            {"BackBtnClicked.png", {186, 54}},
            {"CloseBtn.png", {42, 42}},
            {"CloseBtnClicked.png", {42, 42}},
            {"CloseBtnDisable.png", {42, 42}},
            {"MinBtn.png", {42, 42}},
            {"MinBtnClicked.png", {42, 42}},
            {"EnBtn.png", {42, 42}},
            {"EnBtnClicked.png", {42, 42}},
            {"LanBtn.png", {96, 42}},
            {"LanBtnClicked.png", {96, 42}},
            {"SaveBtn.png", {36, 36}},
            {"SaveBtnClicked.png", {36, 36}},
            {"SaveBtnDisable.png", {36, 36}},
            {"SavePathBackImg.png", {406, 40}},
            {"取消.png", {124, 40}},
            {"取消中.png", {248, 80}},
            {"Success.png", {98, 98}},
            {"Fail.png", {98, 98}},
            {"Reminder_Background.png", {714, 446}},
            {"Reminder_BtnBack.png", {624, 108}},
            {"Reminder_Cancel.png", {160, 68}},
            {"Reminder_Sure.png", {160, 68}},
            {"Reminder_IKnow.png", {192, 68}},
            {"VersionBackImg.png", {357, 318}},
            {"VersionIcon.png", {16, 16}},
            {"VersionCloseBtn.png", {21, 21}},
            {"VersionOkBtn.png", {187, 34}},
            {"VersionOkBtnBack.png", {312, 54}},
            {"AppIcon.png", {1024, 1024}},
            {"qzb_AppIcon.png", {1024, 1024}},
            {"qzb_Icon.png", {134, 134}},
            {"VersionUpdateBtn.png", {187, 34}},
        };
        // The raw bytes serve as the row tag, while fromUtf8 turns them into the QString column,
        // so the Chinese names build the same resource path the program uses.
        for (const auto& [name, size] : pictures) QTest::newRow(name) << QString::fromUtf8(name) << size;
    }
    void picturesHaveTheirSizes() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        // The ":/" prefix reads from the resources compiled into the binary. A missing file yields
        // a null image, which the next check reports with its name.
        const QImage image(":/img/" + name);
        QVERIFY2(!image.isNull(), qPrintable(name));
        QCOMPARE(image.size(), size);
        QVERIFY(image.hasAlphaChannel());
        // Drawn, not blank: some pixel is not fully transparent.
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        bool drawn = false;
        // The scan stops at the first pixel whose alpha is not zero. A fully transparent picture
        // costs a full pass, for example 1024 × 1024 = 1,048,576 pixels for AppIcon.png.
        for (int y = 0; y < argb.height() && !drawn; ++y)
            for (int x = 0; x < argb.width() && !drawn; ++x) drawn = qAlpha(argb.pixel(x, y)) != 0;
        QVERIFY(drawn);
    }

    // Style sheets name two pictures without their extension; the image
    // reader finds them by adding ".png".
    void picturesNamedWithoutExtensionLoad() {
        QVERIFY(!QImage(":/img/CloseBtnDisable").isNull());
        QVERIFY(!QImage(":/img/SaveBtnDisable").isNull());
    }

    void cataloguesAreCompiledIn() {
        // All three catalogues sit at the resource root. A missing file reports size 0, so absence
        // and an empty file fail alike.
        for (const char* name : {":/Parvex_en.qm", ":/Parvex_ch_simple.qm", ":/Parvex_ch_traditional.qm"})
            QVERIFY2(QFile(name).size() > 0, name);
    }
};

QTEST_MAIN(ResourcesTest)
#include "resources_test.moc"
