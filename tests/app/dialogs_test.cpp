// The version dialog and the confirmation/notice dialog: placement and size
// for the main window's ratio, fonts by language, and the answers.
#include "apptestsupport.h"
#include "mydialog.h"
#include "reminderdialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// Reference main-window rectangle. Its QRect centre is (504, 319), and the expected dialog
// geometries are centred on it. For example, at ratio 1.0 the 357×318 dialog at (326, 161) spans
// 326–682 and 161–478, which gives the same centre.
const QRect kWindow(100, 50, 810, 540);

// One expectation: a child's object name, its font family and its point size.
struct FontCase {
    const char* widget;
    const char* family;
    int points;
};

// Each widget is looked up through child, which aborts if the name is missing. A mismatch reports
// the widget name together with the family and size actually found.
void checkFonts(const QWidget& dialog, std::initializer_list<FontCase> fonts) {
    for (const FontCase& f : fonts) {
        const QFont font = child<QWidget>(dialog, f.widget)->font();
        QVERIFY2(font.family() == QString(f.family) && font.pointSize() == f.points,
                 qPrintable(QString("%1: %2 %3").arg(f.widget, font.family()).arg(font.pointSize())));
    }
}

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    // Every test runs with a new FreshUser, so the home, temporary and runtime folders start
    // empty. cleanup destroys it, which restores the environment variables and the default locale.
    void init() { m_user = std::make_unique<FreshUser>(); }
    void cleanup() { m_user.reset(); }

    // The language column holds 0, 1 or 2, cast to LAN_TYPE. Geometry scales from 357×318: at 1.5
    // it is 535×477 (535.5 cut to 535), at 0.5 it is 178×159. Fonts scale by 0.7 or 1.2 and are
    // also cut: 18·1.2 = 21.6 gives 21, 16·0.7 = 11.2 gives 11. For languages other than 0, 14·0.7
    // = 9.8 gives 9.
    void versionDialogScalesWithTheWindow_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("language");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("ok");
        QTest::newRow("0.5 English, fonts at 0.7") << 0.5 << 0 << QRect(415, 240, 178, 159) << 11 << 12 << 12;
        QTest::newRow("0.5 Chinese, fonts at 0.7") << 0.5 << 1 << QRect(415, 240, 178, 159) << 9 << 11 << 12;
        QTest::newRow("1.0 English") << 1.0 << 0 << QRect(326, 161, 357, 318) << 16 << 18 << 18;
        QTest::newRow("1.0 traditional") << 1.0 << 2 << QRect(326, 161, 357, 318) << 14 << 16 << 18;
        QTest::newRow("1.5 English, fonts at 1.2") << 1.5 << 0 << QRect(237, 81, 535, 477) << 19 << 21 << 21;
        QTest::newRow("1.5 Chinese, fonts at 1.2") << 1.5 << 1 << QRect(237, 81, 535, 477) << 16 << 19 << 21;
    }
    void versionDialogScalesWithTheWindow() {
        QFETCH(double, ratio);
        QFETCH(int, language);
        QFETCH(QRect, geometry);
        QFETCH(int, title);
        QFETCH(int, version);
        QFETCH(int, ok);
        MyDialog dialog;
        dialog.setLanType(static_cast<LAN_TYPE>(language));
        dialog.setFontRatio(kWindow, ratio);
        QCOMPARE(dialog.geometry(), geometry);
        // Language 0 uses one family and the other languages share another. The OK button keeps
        // the language-0 family in every case.
        const char* family = language == 0 ? "Arial" : "Microsoft YaHei";
        checkFonts(dialog,
                   {{"myTitleLabel", family, title}, {"myVersionLabel", family, version}, {"myOkBtn", "Arial", ok}});
        // The background picture is expected to take exactly the dialog's new size.
        QCOMPARE(child<QWidget>(dialog, "myBackgroundImg")->size(), geometry.size());
    }

    void versionDialogHidesItsUpdateWidgets() {
        MyDialog dialog;
        dialog.show();
        // These widgets exist in the form but must stay hidden after show.
        for (const char* name : {"progressBar", "releaseNote", "updateStateLabel", "downloadLabel"})
            QVERIFY2(!child<QWidget>(dialog, name)->isVisible(), name);
        QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QTest::mouseClick(child<QPushButton>(dialog, "myOkBtn"), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    // ratioChange re-centres the dialog on the new rectangle. The 535-wide dialog at x 339 spans
    // 339–873, centred at 606, which matches the rectangle's centre of (0+1214)/2 = 607 within one
    // pixel. Vertically, 166–642 and 0–809 both centre on 404.
    void versionDialogFollowsRatioChanges() {
        MyDialog dialog;
        dialog.setFontRatio(kWindow, 1.0);
        dialog.ratioChange(QRect(0, 0, 1215, 810), 1.5);
        QCOMPARE(dialog.geometry(), QRect(339, 166, 535, 477));
    }

    // The base size is 357×223, scaled by the ratio and cut: 1.5 gives 535×334 and 0.5 gives
    // 178×111. The title size comes from 14 and the body size from 16 in every language: 14·1.2 =
    // 16.8 gives 16, and 16·1.2 = 19.2 gives 19.
    void reminderScalesWithTheWindow_data() {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("language");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("title");
        QTest::addColumn<int>("body");
        QTest::newRow("1.5 Chinese, fonts at 1.2") << 1.5 << 1 << QSize(535, 334) << 16 << 19;
        QTest::newRow("1.5 English") << 1.5 << 0 << QSize(535, 334) << 16 << 19;
        QTest::newRow("1.0 traditional") << 1.0 << 2 << QSize(357, 223) << 14 << 16;
        QTest::newRow("0.5 English, fonts at 0.7") << 0.5 << 0 << QSize(178, 111) << 9 << 11;
    }
    void reminderScalesWithTheWindow() {
        QFETCH(double, ratio);
        QFETCH(int, language);
        QFETCH(QSize, size);
        QFETCH(int, title);
        QFETCH(int, body);
        ReminderDialog dialog;
        dialog.setLanType(static_cast<LAN_TYPE>(language));
        dialog.setViewRatio(kWindow, ratio);
        QCOMPARE(dialog.size(), size);
        // Only the horizontal centre is checked, with one pixel allowed for the odd sizes.
        QVERIFY(qAbs(dialog.geometry().center().x() - kWindow.center().x()) <= 1);
        const char* family = language == 0 ? "Arial" : "Microsoft YaHei";
        checkFonts(dialog, {{"myTitleLabel", family, title},
                            {"myContentLabel", family, body},
                            {"myCancelBtn", family, body},
                            {"mySureBtn", family, body},
                            {"myCloseBtn", family, body}});
    }

    void reminderChildrenAreScaled() {
        ReminderDialog dialog;
        dialog.setViewRatio(kWindow, 1.5);
        QCOMPARE(child<QPushButton>(dialog, "mySureBtn")->geometry(), QRect(359, 235, 119, 50));
        // The background label covers the whole scaled dialog.
        QCOMPARE(child<QLabel>(dialog, "myBackImg")->geometry(), QRect(0, 0, 535, 334));
    }

    // Type 0 is the confirmation and type 1 the notice, cast to REMIND_DIALOG_TYPE. The action is
    // a button name or "Escape". emitted lists the bool argument of each cancelSignal: the
    // confirmation sends exactly one, the notice sends none.
    void answers_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantList>("emitted");
        QTest::newRow("confirm, Sure") << 0 << "mySureBtn" << QVariantList{true};
        QTest::newRow("confirm, Cancel") << 0 << "myCancelBtn" << QVariantList{false};
        QTest::newRow("confirm, Escape counts as no") << 0 << "Escape" << QVariantList{false};
        QTest::newRow("notice, I know") << 1 << "myCloseBtn" << QVariantList{};
        QTest::newRow("notice, Escape") << 1 << "Escape" << QVariantList{};
    }
    void answers() {
        QFETCH(int, type);
        QFETCH(QString, action);
        QFETCH(QVariantList, emitted);
        ReminderDialog dialog;
        dialog.setDialogType(static_cast<REMIND_DIALOG_TYPE>(type));
        QSignalSpy spy(&dialog, &ReminderDialog::cancelSignal);
        dialog.show();
        // Waiting for exposure makes sure the key and mouse events reach a mapped window.
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (action == "Escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(child<QPushButton>(dialog, qPrintable(action)), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        // The number of emissions must match before their first arguments are compared one by one.
        QCOMPARE(spy.count(), emitted.size());
        for (int i = 0; i < spy.count(); ++i) QCOMPARE(spy.at(i).at(0), emitted.at(i));
    }

    void noticeShowsOnlyIKnow() {
        ReminderDialog dialog;
        dialog.setDialogType(REMIND_NOTICE);
        dialog.setContentStr("the save path is gone");
        dialog.show();
        QVERIFY(child<QWidget>(dialog, "myCloseBtn")->isVisible());
        QVERIFY(!child<QWidget>(dialog, "myCancelBtn")->isVisible());
        QVERIFY(!child<QWidget>(dialog, "mySureBtn")->isVisible());
        QCOMPARE(child<QLabel>(dialog, "myContentLabel")->text(), QString("the save path is gone"));

        // The type can be switched on an already shown dialog, and the visible buttons follow it
        // both ways.
        dialog.setDialogType(REMIND_CONFIRM);
        QVERIFY(!child<QWidget>(dialog, "myCloseBtn")->isVisible());
        QVERIFY(child<QWidget>(dialog, "myCancelBtn")->isVisible());
        QVERIFY(child<QWidget>(dialog, "mySureBtn")->isVisible());
    }

    void confirmationKeepsItsOwnTextByDefault() {
        ReminderDialog dialog;
        // Without setContentStr the content label keeps the dialog's own default text, with word
        // wrap on.
        QCOMPARE(child<QLabel>(dialog, "myContentLabel")->text(), QString("确定取消吗？"));
        QVERIFY(child<QLabel>(dialog, "myContentLabel")->wordWrap());
    }

private:
    // Created in init and destroyed in cleanup, so no environment change leaks into the next test.
    std::unique_ptr<FreshUser> m_user;
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
