// Size, position, scaling and fonts of the main window for the screen it
// starts on. The test runs once per screen configuration (see CMakeLists.txt)
// and takes its expectations from the row of that screen.
#include "apptestsupport.h"
#include "mainwindow.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

// One row of expectations per screen configuration, selected by screen width and rounded logical
// DPI.
struct ScreenCase {
    int screenWidth;
    int dpi;
    QRect window;  // size and centred position
    double systemRate;
    double viewRatio;
    int bigPoints;
    int smallPoints;
    QRect importButton;  // design (185, 250, 231, 99) scaled
};

// Sizes are truncated, not rounded. On a 1280 screen the window is 960 × 640 centred at 160, 80,
// and the ratio 960/810 takes the import width 231 to 273.8, giving 273. At 144 dpi the window
// grows 1.5 times while viewRatio stays 1.
const ScreenCase kCases[] = {
    {1920, 96, QRect(555, 270, 810, 540), 1.0, 1.0, 18, 14, QRect(185, 250, 231, 99)},
    {1280, 96, QRect(160, 80, 960, 640), 1.0, 960 / 810.0, 21, 16, QRect(219, 296, 273, 117)},
    {2560, 96, QRect(740, 360, 1080, 720), 1.0, 1080 / 810.0, 24, 18, QRect(246, 333, 308, 132)},
    {1920, 144, QRect(352, 135, 1215, 810), 1.5, 1.0, 18, 14, QRect(277, 375, 346, 148)},
};

// Returns nullptr when no row matches, which init() turns into a failure.
const ScreenCase* caseForThisScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    for (const ScreenCase& c : kCases) {
        if (screen->geometry().width() == c.screenWidth && qRound(screen->logicalDotsPerInch()) == c.dpi) return &c;
    }
    return nullptr;
}

}  // namespace

class WindowGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_user = std::make_unique<FreshUser>();
        // Fixing the language keeps the fonts test independent of the locale.
        QVERIFY(writeTextFile(m_user->configFile(), "[General]\nlanguage=1\n"));
        m_case = caseForThisScreen();
        // A failure in init() fails every test of the class on an unknown screen.
        QVERIFY2(m_case, "no expectations for this screen");
    }
    void cleanup() { m_user.reset(); }

    void windowIsSizedAndCentredForTheScreen() {
        MainWindow window;
        QCOMPARE(window.geometry(), m_case->window);
        // Equal minimum and maximum sizes make the window fixed-size.
        QCOMPARE(window.minimumSize(), m_case->window.size());
        QCOMPARE(window.maximumSize(), m_case->window.size());
        QCOMPARE(window.systemRate(), m_case->systemRate);
        QCOMPARE(window.viewRatio(), m_case->viewRatio);
    }

    void childrenAreScaledFromTheDesign() {
        MainWindow window;
        QCOMPARE(child<QPushButton>(window, "myImportBtn")->geometry(), m_case->importButton);
        QCOMPARE(child<QLabel>(window, "myBackImg")->geometry(), QRect(QPoint(0, 0), m_case->window.size()));
    }

    void fontsFollowTheViewRatio() {
        MainWindow window;  // simplified Chinese, from the settings file
        const auto font = [&window](const char* name) { return child<QWidget>(window, name)->font(); };
        // The point sizes 18 and 14 scale by viewRatio and are truncated. For example, 14 ×
        // 960/810 ≈ 16.6 gives 16, and at 144 dpi the ratio is 1, so they stay 18 and 14.
        for (const char* name : {"myCancelBtn", "myImportBtn", "myPinjieBtn", "myBackBtn", "myOpenFileBtn",
                                 "myDescLabel", "myProcessLabel", "myStatusLabel"}) {
            QCOMPARE(font(name).family(), QString("Microsoft YaHei"));
            QCOMPARE(font(name).pointSize(), m_case->bigPoints);
        }
        for (const char* name : {"mySavePathLabel", "myWarningLabel"}) {
            QCOMPARE(font(name).family(), QString("Microsoft YaHei"));
            QCOMPARE(font(name).pointSize(), m_case->smallPoints);
        }
        QCOMPARE(font("myIconlabel").family(), QString("Arial"));
        QCOMPARE(font("myIconlabel").pointSize(), m_case->bigPoints);
        for (const char* name : {"myNumLabel", "myHelpButton", "myLanguageBtn_2"}) {
            QCOMPARE(font(name).family(), QString("Arial"));
            QCOMPARE(font(name).pointSize(), m_case->smallPoints);
        }
        for (const char* name : {"myLanguageBtn", "myLanguageBtn_3"}) {
            QCOMPARE(font(name).family(), QString("Microsoft YaHei"));
            QCOMPARE(font(name).pointSize(), m_case->smallPoints);
        }
        QVERIFY(!font("myImportBtn").italic());
        QCOMPARE(font("myImportBtn").weight(), QFont::Normal);
    }

private:
    std::unique_ptr<FreshUser> m_user;
    // Points into kCases; it is set in init() and never owns its row.
    const ScreenCase* m_case = nullptr;
};

QTEST_MAIN(WindowGeometryTest)
#include "window_geometry_test.moc"
