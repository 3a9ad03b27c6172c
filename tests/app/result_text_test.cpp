// The result lines of a finished job in the three languages.
#include "apptypes.h"
#include "resulttext.h"

#include <QTest>

class ResultTextTest : public QObject {
    Q_OBJECT

private slots:
    // Per the row names, language 0, 1 and 2 mean English, simplified and traditional, and
    // workType 1 means stitch while 0 means extract.
    void successLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("workType");
        QTest::addColumn<int>("ok");
        QTest::addColumn<QString>("line");
        // In English, 1 gives "piece" and any other count gives "pieces". "stitched" is followed
        // by two spaces and "extracted" by one, so both reach the bracket after 10 characters.
        QTest::newRow("en stitch 1") << 0 << 1 << 1 << "pictures stitched  (1 piece)";
        QTest::newRow("en stitch 3") << 0 << 1 << 3 << "pictures stitched  (3 pieces)";
        QTest::newRow("en extract 1") << 0 << 0 << 1 << "pictures extracted (1 piece)";
        QTest::newRow("en extract 2") << 0 << 0 << 2 << "pictures extracted (2 pieces)";
        QTest::newRow("simplified stitch") << 1 << 1 << 4 << "成功拼接图片(共4张)";
        QTest::newRow("simplified extract") << 1 << 0 << 1 << "成功获取原图(共1张)";
        QTest::newRow("traditional stitch") << 2 << 1 << 2 << "成功拼接圖片(共2張)";
        QTest::newRow("traditional extract") << 2 << 0 << 5 << "成功獲取原圖(共5張)";
        // A language value outside 0 to 2, here 9, must give the simplified Chinese text.
        QTest::newRow("other value: simplified") << 9 << 1 << 1 << "成功拼接图片(共1张)";
    }
    void successLines() {
        QFETCH(int, language);
        QFETCH(int, workType);
        QFETCH(int, ok);
        QFETCH(QString, line);
        // The function takes unsigned counts, so each int column value is cast.
        QCOMPARE(successResultLine(language, workType, unsigned(ok)), line);
    }

    void failureLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("workType");
        QTest::addColumn<int>("ok");
        QTest::addColumn<int>("failed");
        QTest::addColumn<QString>("line");
        QTest::newRow("en stitch 2/1") << 0 << 1 << 2 << 1
                                       << "2 pictures are stitched sucessfully with 1 piece failure";
        // For the success count, 0 and 1 take "picture is" and 2 takes "pictures are". For the
        // failure count, 1 takes "piece" and 3 takes "pieces". The expected text must match the
        // output character for character.
        QTest::newRow("en stitch 0/3") << 0 << 1 << 0 << 3 << "0 picture is stitched sucessfully with 3 pieces failure";
        QTest::newRow("en extract 1/2") << 0 << 0 << 1 << 2
                                        << "1 picture is extracted sucessfully with 2 pieces failure";
        QTest::newRow("simplified stitch 2/1") << 1 << 1 << 2 << 1 << "成功拼接图片2张，失败1张";
        QTest::newRow("simplified extract 0/4") << 1 << 0 << 0 << 4 << "成功获取原图0张，失败4张";
        QTest::newRow("traditional stitch 1/1") << 2 << 1 << 1 << 1 << "成功拼接圖片1張，失敗1張";
        QTest::newRow("traditional extract 3/2") << 2 << 0 << 3 << 2 << "成功獲取原圖3張，失敗2張";
    }
    void failureLines() {
        QFETCH(int, language);
        QFETCH(int, workType);
        QFETCH(int, ok);
        QFETCH(int, failed);
        QFETCH(QString, line);
        QCOMPARE(failureResultLine(language, workType, unsigned(ok), unsigned(failed)), line);
    }
};

// Only strings are compared and no widget is built, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(ResultTextTest)
#include "result_text_test.moc"
