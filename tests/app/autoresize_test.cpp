// Proportional resizing of child widgets against a design size.
#include "apptestsupport.h"
#include "autoresize.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// A window at the 810 x 540 design with one label at (100, 50, 200, 30).
struct DesignWindow {
    // The label is parented to the window, so the window deletes it. Its geometry is set before
    // any AutoResize exists, so a later pushAllResizeItem records it as the design-size geometry.
    DesignWindow() : label(new QLabel(&window)) {
        window.resize(810, 540);
        label->setGeometry(100, 50, 200, 30);
    }
    QWidget window;
    QLabel* label;
};

}  // namespace

class AutoResizeTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the size the window is resized to, the label geometry expected afterwards,
    // and the three ratios reported. In the last row the ratio is 600/810 ≈ 0.7407: 100 becomes
    // 74.07 and 200 becomes 148.1, while 50·400/540 is 37.04 and 30·0.7407 is 22.2. The expected
    // 74, 148, 37 and 22 therefore require cutting toward zero, not rounding. In every row the
    // font ratio equals the smaller of the two axis ratios.
    void labelFollowsWindowSize_data() {
        QTest::addColumn<QSize>("shown");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<float>("horizontal");
        QTest::addColumn<float>("vertical");
        QTest::addColumn<float>("font");
        QTest::newRow("design size") << QSize(810, 540) << QRect(100, 50, 200, 30) << 1.0f << 1.0f << 1.0f;
        QTest::newRow("1.5 both ways") << QSize(1215, 810) << QRect(150, 75, 300, 45) << 1.5f << 1.5f << 1.5f;
        QTest::newRow("wide only") << QSize(1620, 540) << QRect(200, 50, 400, 30) << 2.0f << 1.0f << 1.0f;
        QTest::newRow("smaller, cut toward zero")
            << QSize(600, 400) << QRect(74, 37, 148, 22) << 600.0f / 810 << 400.0f / 540 << 600.0f / 810;
    }
    void labelFollowsWindowSize() {
        QFETCH(QSize, shown);
        QFETCH(QRect, expected);
        QFETCH(float, horizontal);
        QFETCH(float, vertical);
        QFETCH(float, font);
        DesignWindow design;
        // The design size goes in as integers and is expected back as floats through getBaseWidth
        // and getBaseHeight.
        AutoResize resizer(&design.window, 810, 540);
        resizer.setAutoResizeFlag(AutoResize::LabelKind);
        // pushAllResizeItem records the children after the flag is set and before the window is
        // resized, so the design geometry is what gets scaled.
        resizer.pushAllResizeItem();

        design.window.resize(shown);
        resizer.doAutoResize();
        QCOMPARE(design.label->geometry(), expected);
        QCOMPARE(resizer.getHorResizeRatio(), horizontal);
        QCOMPARE(resizer.getVerResizeRatio(), vertical);
        QCOMPARE(resizer.getFontResizeRatio(), font);
        QCOMPARE(resizer.getBaseWidth(), 810.0f);
        QCOMPARE(resizer.getBaseHeight(), 540.0f);
    }

    // Nothing is pushed here. doAutoResize still recomputes the ratios (1215/810 = 1.5), but the
    // label keeps its original geometry.
    void beforeRecordingOnlyRatiosChange() {
        DesignWindow design;
        AutoResize resizer(&design.window, 810, 540);
        resizer.setAutoResizeFlag(AutoResize::LabelKind);

        design.window.resize(1215, 810);
        resizer.doAutoResize();
        QCOMPARE(design.label->geometry(), QRect(100, 50, 200, 30));
        QCOMPARE(resizer.getHorResizeRatio(), 1.5f);
    }

    // Doubling 357×223 to 714×446 gives ratio 2 on both axes. The label (43, 43, 111, 19) becomes
    // (86, 86, 222, 38). The button is not of the flagged kind, so it stays exactly where it was.
    void onlyFlaggedKindsAreScaled() {
        QWidget dialog;
        dialog.resize(357, 223);
        auto* label = new QLabel(&dialog);
        label->setGeometry(43, 43, 111, 19);
        auto* button = new QPushButton(&dialog);
        button->setGeometry(240, 157, 80, 34);
        AutoResize resizer(&dialog, 357, 223);
        resizer.setAutoResizeFlag(AutoResize::LabelKind);
        resizer.pushAllResizeItem();

        dialog.resize(714, 446);
        resizer.doAutoResize();
        QCOMPARE(label->geometry(), QRect(86, 86, 222, 38));
        QCOMPARE(button->geometry(), QRect(240, 157, 80, 34));
    }

    // The label is marked as ignored before pushAllResizeItem, so doubling the window leaves it
    // untouched.
    void ignoredWidgetsKeepTheirPlace() {
        DesignWindow design;
        AutoResize resizer(&design.window, 810, 540);
        resizer.setAutoResizeFlag(AutoResize::LabelKind);
        resizer.addIgnoreItem(design.label);
        resizer.pushAllResizeItem();

        design.window.resize(1620, 1080);
        resizer.doAutoResize();
        QCOMPARE(design.label->geometry(), QRect(100, 50, 200, 30));
    }

    // A form's "layoutWidget" container is scaled as a whole; its layout, not
    // the resizer, places the label inside it.
    void layoutContainerIsScaledAsAWhole() {
        QWidget window;
        window.resize(810, 540);
        auto* container = new QWidget(&window);
        container->setObjectName("layoutWidget");
        container->setGeometry(100, 100, 200, 40);
        auto* layout = new QHBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(container);
        layout->addWidget(label);
        // The window is shown so the container's layout is live before the resizer records the
        // container.
        window.show();
        AutoResize resizer(&window, 810, 540);
        resizer.setAutoResizeFlag(AutoResize::LabelKind);
        resizer.pushAllResizeItem();

        window.resize(1620, 1080);
        resizer.doAutoResize();
        // Doubling maps the container (100, 100, 200, 40) to (200, 200, 400, 80).
        QCOMPARE(container->geometry(), QRect(200, 200, 400, 80));
        // activate makes the layout place its label at once instead of on a later event. With zero
        // margins the label then fills the whole 400×80 container.
        layout->activate();
        QCOMPARE(label->geometry(), QRect(0, 0, 400, 80));
    }
};

// QTEST_MAIN supplies the QApplication that widgets need.
QTEST_MAIN(AutoResizeTest)
#include "autoresize_test.moc"
