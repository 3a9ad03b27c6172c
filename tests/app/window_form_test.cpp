// The main window's form at start: frame, visible widgets, title buttons,
// style sheets, the save-folder line, dragging by the top band, a DPI change
// and the title-bar buttons.
#include "apptestsupport.h"
#include "mainwindow.h"
#include "mydialog.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// This sends the event directly to the window with matching local and global positions. The
// causing button is always left, while `buttons` gives the held state, so releases and plain moves
// pass Qt::NoButton.
void sendMouse(QWidget& window, QEvent::Type type, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent event(type, QPointF(local), QPointF(window.mapToGlobal(local)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

}  // namespace

// Every case starts with config.ini at language=0, so texts such as "Save to: " are English
// whatever the locale.
class WindowFormTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_user = std::make_unique<FreshUser>();
        QVERIFY(writeTextFile(m_user->configFile(), "[General]\nlanguage=0\n"));
    }
    void cleanup() { m_user.reset(); }

    void windowIsFramelessAndTranslucent() {
        MainWindow window;
        QCOMPARE(window.objectName(), QString("Parvex factory"));
        QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(window.isVisible());
    }

    // QVERIFY2 reports the name of the failing widget. myOutImg is shown but disabled, and the
    // hidden progress bar already holds 24.
    void homeViewShowsOnlyItsWidgets() {
        MainWindow window;
        for (const char* name : {"myImportBtn", "myPinjieBtn", "myDescLabel", "mySavePathLabel", "myWarningLabel",
                                 "myCloseButton", "myHelpButton", "myLanguageBtn", "myBackImg", "myIconImg",
                                 "myIconlabel", "myOutImg", "myModifySavePathBtn"})
            QVERIFY2(child<QWidget>(window, name)->isVisible(), name);
        for (const char* name :
             {"myMinButton", "myProcessLabel", "myStatusLabel", "myProgressBar", "myNumLabel", "myLanBackImg",
              "myLanguageBtn_2", "myLanguageBtn_3", "myOpenFileBtn", "myBackBtn", "myCancelBtn"})
            QVERIFY2(!child<QWidget>(window, name)->isVisible(), name);
        QVERIFY(!child<QPushButton>(window, "myOutImg")->isEnabled());
        QCOMPARE(child<QProgressBar>(window, "myProgressBar")->value(), 24);
    }

    // The help button takes the hidden minimise button's place; the language
    // widgets move with it.
    void titleButtonsAreShifted() {
        MainWindow window;
        // The default offscreen screen is 800 wide: the design is scaled by 600 / 810.
        const float ratio = window.width() / 810.0f;
        // Design x positions are scaled and truncated by int(). For a 600-wide window the ratio is
        // about 0.7407, so 728 gives 539, 660 gives 488 and 769 gives 569.
        QCOMPARE(child<QWidget>(window, "myHelpButton")->x(), int(728 * ratio));
        QCOMPARE(child<QWidget>(window, "myLanguageBtn")->x(), int(660 * ratio));
        QCOMPARE(child<QWidget>(window, "myLanBackImg")->x(), int(660 * ratio));
        QCOMPARE(child<QWidget>(window, "myLanguageBtn_2")->x(), int(660 * ratio));
        QCOMPARE(child<QWidget>(window, "myCloseButton")->x(), int(769 * ratio));
    }

    // The ":/" prefix names Qt resource paths, so the pictures come from the program's compiled
    // resources.
    void styleSheetsUseTheProgramsPictures() {
        MainWindow window;
        QVERIFY(child<QLabel>(window, "myBackImg")->styleSheet().contains(":/img/6358.png"));
        QVERIFY(child<QPushButton>(window, "myImportBtn")->styleSheet().contains(":/img/ImportBtn.png"));
        QVERIFY(child<QPushButton>(window, "myCloseButton")->styleSheet().contains(":/img/CloseBtn.png"));
        QVERIFY(child<QPushButton>(window, "myLanguageBtn")->styleSheet().contains(":/img/LanBtn.png"));
        QCOMPARE(child<QLabel>(window, "myDescLabel")->alignment(), Qt::AlignCenter);
        QVERIFY(child<QLabel>(window, "myDescLabel")->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(child<QPushButton>(window, "myImportBtn")->isFlat());
    }

    void longSaveFolderIsElidedInTheMiddle() {
        // The path is 306 characters (15 + 40 × 7 + 11), far wider than the label, so the middle
        // must be replaced by U+2026 while both ends stay.
        const QString folder = "/begin-of-path/" + QString("middle/").repeated(40) + "end-of-path";
        QVERIFY(writeTextFile(m_user->configFile(), ("[General]\nlanguage=0\nsavePath=" + folder + "\n").toUtf8()));
        MainWindow window;
        const QString text = child<QLabel>(window, "mySavePathLabel")->text();
        QVERIFY2(text.startsWith("Save to: /begin"), qPrintable(text));
        QVERIFY2(text.endsWith("end-of-path"), qPrintable(text));
        QVERIFY(text.contains(QChar(0x2026)));
    }

    void shortSaveFolderIsShownWhole() {
        QVERIFY(writeTextFile(m_user->configFile(), "[General]\nlanguage=0\nsavePath=/s\n"));
        MainWindow window;
        // A short folder fits, so the label holds the prefix and the whole path with no ellipsis.
        QCOMPARE(child<QLabel>(window, "mySavePathLabel")->text(), QString("Save to: /s"));
    }

    // Dragging starts only for presses above y = 60: a press at y 60 does not drag, one at 59
    // does. The window then moves by the mouse delta, (340, 90) − (300, 59) = (40, 31). After
    // release, a move with no button held leaves it in place.
    void dragStartsOnlyInTheTopBand() {
        MainWindow window;
        QVERIFY(!window.isDragging());
        const QPoint start = window.pos();

        sendMouse(window, QEvent::MouseButtonPress, QPoint(300, 60));
        QVERIFY(!window.isDragging());
        sendMouse(window, QEvent::MouseMove, QPoint(340, 90));
        QCOMPARE(window.pos(), start);
        sendMouse(window, QEvent::MouseButtonRelease, QPoint(340, 90), Qt::NoButton);

        sendMouse(window, QEvent::MouseButtonPress, QPoint(300, 59));
        QVERIFY(window.isDragging());
        sendMouse(window, QEvent::MouseMove, QPoint(340, 90));
        QCOMPARE(window.pos(), start + QPoint(40, 31));
        sendMouse(window, QEvent::MouseButtonRelease, QPoint(340, 90), Qt::NoButton);
        QVERIFY(!window.isDragging());

        const QPoint afterDrag = window.pos();
        sendMouse(window, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton);
        QCOMPARE(window.pos(), afterDrag);
    }

    void pressOnTheWindowClosesTheLanguageList() {
        MainWindow window;
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn"), Qt::LeftButton);
        QVERIFY(child<QWidget>(window, "myLanBackImg")->isVisible());
        // A press anywhere on the window hides the open language list and restores the button's
        // closed picture.
        sendMouse(window, QEvent::MouseButtonPress, QPoint(300, 300));
        QVERIFY(!child<QWidget>(window, "myLanBackImg")->isVisible());
        QVERIFY(!child<QWidget>(window, "myLanguageBtn_2")->isVisible());
        QVERIFY(child<QPushButton>(window, "myLanguageBtn")->styleSheet().contains(":/img/LanBtn.png"));
    }

    void dpiChangeKeepsTheCornerAndTellsDialogs() {
        MainWindow window;
        window.move(30, 40);
        const QSize size = window.size();
        QSignalSpy spy(&window, &MainWindow::ratioChange);
        // The slot is called by name through the meta-object system with 120 dpi. The top-left
        // corner and size must stay, and ratioChange is emitted once with the current geometry and
        // view ratio.
        QMetaObject::invokeMethod(&window, "onLogicalDotsPerInchChanged", Q_ARG(double, 120));
        QCOMPARE(window.pos(), QPoint(30, 40));
        QCOMPARE(window.size(), size);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toRect(), window.geometry());
        QCOMPARE(spy.at(0).at(1).toDouble(), window.viewRatio());
    }

    void helpButtonShowsTheVersionDialogCentred() {
        MainWindow window;
        QRect dialogGeometry;
        QString version;
        // The help click opens a modal MyDialog and blocks inside its event loop. This zero-time
        // timer runs in that loop, records the dialog's geometry and version text, and closes it
        // so mouseClick returns. If no modal dialog is active, dialogGeometry stays invalid and
        // the isValid check fails.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<MyDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialogGeometry = dialog->geometry();
            version = child<QLabel>(*dialog, "myVersionLabel")->text();
            dialog->close();
        });
        QTest::mouseClick(child<QPushButton>(window, "myHelpButton"), Qt::LeftButton);
        QVERIFY(dialogGeometry.isValid());
        // The centres may differ by one pixel to allow for integer rounding of odd sizes.
        QVERIFY(qAbs(dialogGeometry.center().x() - window.geometry().center().x()) <= 1);
        QVERIFY(qAbs(dialogGeometry.center().y() - window.geometry().center().y()) <= 1);
        QCOMPARE(version, QString("current version: 1.1.0.0"));
    }

    void closeButtonClosesTheWindow() {
        MainWindow window;
        QTest::mouseClick(child<QPushButton>(window, "myCloseButton"), Qt::LeftButton);
        // The close button hides the window rather than leaving it shown.
        QVERIFY(!window.isVisible());
    }

private:
    std::unique_ptr<FreshUser> m_user;
};

QTEST_MAIN(WindowFormTest)
#include "window_form_test.moc"
