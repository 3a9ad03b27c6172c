// The program's texts in each of its three languages on a real X screen
// (Xvfb), driven as a user would: through the home view, a job's working
// and result views and every dialog, no label shows a text wider than
// itself unless it wraps, and a wrapping label has the height for its
// lines; every character is drawn from a font that has it (no boxes); and
// Qt's own file dialog speaks the language. A picture of each view is saved
// under the build folder ("screenshots/texts_<language>_<view>.png").
#include "apptestsupport.h"
#include "apptypes.h"
#include "jobtestsupport.h"
#include "mainwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGlyphRun>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <functional>

namespace {

const char* const kLanguageNames[] = {"english", "simplified", "traditional"};

// Saves a picture of a top-level widget as the screen shows it.
bool saveScreenshot(QWidget& top, int language, const char* view) {
    QDir().mkpath(PARVEX_SCREENSHOT_DIR);
    const QString path = QString("%1/texts_%2_%3.png").arg(PARVEX_SCREENSHOT_DIR, kLanguageNames[language], view);
    QPixmap picture;
    if (QScreen* screen = top.screen()) picture = screen->grabWindow(top.winId());
    if (picture.isNull()) picture = top.grab();
    return picture.save(path, "PNG");
}

// The text a widget shows: a label's or a button's.
QString shownText(const QWidget& widget) {
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    return QString();
}

// Widgets whose text does not fit: a label that does not wrap and whose text
// is wider than its contents, a wrapping label whose lines need more height
// than it has, and a button whose text is wider than the button.
QStringList cutTexts(const QWidget& top) {
    QStringList cut;
    for (const QWidget* widget : top.findChildren<QWidget*>()) {
        const QString text = shownText(*widget);
        if (!widget->isVisible() || text.isEmpty()) continue;
        const QFontMetrics metrics(widget->font());
        const int width = metrics.horizontalAdvance(text);
        const auto* label = qobject_cast<const QLabel*>(widget);
        QString problem;
        if (label && label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                problem = QString("needs %1 px of height, has %2").arg(needed).arg(label->height());
        } else if (width > widget->contentsRect().width()) {
            problem = QString("text %1 px wide, room %2").arg(width).arg(widget->contentsRect().width());
        }
        if (!problem.isEmpty()) cut << QString("%1 \"%2\": %3").arg(widget->objectName(), text, problem);
    }
    return cut;
}

// Characters of the texts that no font draws: each run of glyphs must come
// from a font that has a real glyph (not glyph 0, the box) for them.
QStringList missingGlyphs(const QWidget& top) {
    QStringList missing;
    for (const QWidget* widget : top.findChildren<QWidget*>()) {
        const QString text = shownText(*widget);
        if (!widget->isVisible() || text.isEmpty()) continue;
        QTextLayout layout(text, widget->font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                missing << QString("%1 \"%2\" in %3").arg(widget->objectName(), text, run.rawFont().familyName());
        }
    }
    return missing;
}

// What is wrong with one view of a top-level widget as the screen shows it
// (empty when nothing); saves its picture.
QString viewProblems(QWidget& top, int language, const char* view) {
    QStringList problems;
    if (!QTest::qWaitForWindowExposed(&top)) problems << "not shown";
    problems << cutTexts(top) << missingGlyphs(top);
    if (!saveScreenshot(top, language, view)) problems << "no picture saved";
    return problems.isEmpty() ? QString() : QString(view) + ": " + problems.join("; ");
}

// Runs `act` on the modal dialog that the next call opens (from inside the
// dialog's event loop), then closes the dialog.
class ModalVisit {
public:
    explicit ModalVisit(std::function<void(QWidget&)> act) : m_act(std::move(act)) { visitSoon(200); }
    bool visited() const { return m_visited; }

private:
    void visitSoon(int ms) {
        QTimer::singleShot(ms, &m_context, [this] { visit(); });
    }
    void visit() {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog) {
            if (++m_tries < 50) visitSoon(100);
            return;
        }
        m_visited = true;
        m_act(*dialog);
        dialog->close();
    }

    QObject m_context;  // ends the pending visit with the object
    std::function<void(QWidget&)> m_act;
    bool m_visited = false;
    int m_tries = 0;
};

void addLanguageRows() {
    QTest::addColumn<int>("language");
    QTest::newRow("English") << int(LAN_ENGLISH);
    QTest::newRow("simplified Chinese") << int(LAN_SIMPLIFIED_CHINESE);
    QTest::newRow("traditional Chinese") << int(LAN_TRADITIONAL_CHINESE);
}

}  // namespace

class ScreenTextsTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fakelib::reset();
        m_user = std::make_unique<FreshUser>();
    }
    void cleanup() {
        m_window.reset();
        m_user.reset();
    }

    // Home view, a stitching job of two files held in its first (working
    // view, then the cancel confirmation, answered "no"), its result with
    // one failure, the version dialog and the notice of a missing folder.
    void everyViewShowsItsTextsWhole_data() { addLanguageRows(); }
    void everyViewShowsItsTextsWhole() {
        QFETCH(int, language);
        MainWindow& window = startWindow(language);
        QString problems = viewProblems(window, language, "home");
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        const QString cards = m_user->home() + "/cards/";
        writeCameraFile(cards + "a.jpg", "Trip", "a");
        writeCameraFile(cards + "b.jpg", "Trip", "b");
        FileDialogs dialogs;
        dialogs.openFileNames = [&](QWidget*, const QString&, const QString&, const QString&) {
            return QStringList{cards + "a.jpg", cards + "b.jpg"};
        };
        dialogs.existingDirectory = [&](QWidget*, const QString&, const QString&) {
            return m_user->home() + "/no such folder";
        };
        window.setFileDialogs(dialogs);
        window.setJobLibrary(fakelib::library());
        fakelib::holdIndex = 0;
        fakelib::setResult(1, 12);
        QTest::mouseClick(child<QPushButton>(window, "myPinjieBtn"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(fakelib::holding.load(), 0, 10000);
        fakelib::gate = 1;
        QTRY_COMPARE(child<QLabel>(window, "myNumLabel")->text(), QString("25%"));
        problems = viewProblems(window, language, "working");
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        ModalVisit confirm([&](QWidget& dialog) {
            problems = viewProblems(dialog, language, "confirm_cancel");
            QTest::mouseClick(child<QPushButton>(dialog, "myCancelBtn"), Qt::LeftButton);
        });
        QTest::mouseClick(child<QPushButton>(window, "myCancelBtn"), Qt::LeftButton);
        QVERIFY(confirm.visited());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        fakelib::gate = 2;
        QTRY_COMPARE_WITH_TIMEOUT(window.status(), 3, 10000);
        problems = viewProblems(window, language, "result");
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        ModalVisit version([&](QWidget& dialog) { problems = viewProblems(dialog, language, "version"); });
        QTest::mouseClick(child<QPushButton>(window, "myHelpButton"), Qt::LeftButton);
        QVERIFY(version.visited());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        QTest::mouseClick(child<QPushButton>(window, "myBackBtn"), Qt::LeftButton);
        ModalVisit notice([&](QWidget& dialog) { problems = viewProblems(dialog, language, "notice"); });
        QTest::mouseClick(child<QPushButton>(window, "myModifySavePathBtn"), Qt::LeftButton);
        QVERIFY(notice.visited());
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    }

    // The file dialog that picks camera files is Qt's own: its labels and
    // standard buttons come from Qt's catalogue of the language.
    void qtFileDialogSpeaksTheLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("lookIn");
        QTest::newRow("English") << int(LAN_ENGLISH) << "Cancel"
                                 << "Look in:";
        QTest::newRow("simplified Chinese") << int(LAN_SIMPLIFIED_CHINESE) << "取消"
                                            << "查找范围：";
        QTest::newRow("traditional Chinese") << int(LAN_TRADITIONAL_CHINESE) << "取消"
                                             << "尋找於：";
    }
    void qtFileDialogSpeaksTheLanguage() {
        QFETCH(int, language);
        QFETCH(QString, cancel);
        QFETCH(QString, lookIn);
        MainWindow& window = startWindow(language);
        QString cancelText, lookInText, problems;
        ModalVisit files([&](QWidget& dialog) {
            if (!qobject_cast<QFileDialog*>(&dialog)) return;
            const auto* buttons = dialog.findChild<QDialogButtonBox*>();
            if (buttons && buttons->button(QDialogButtonBox::Cancel))
                cancelText = buttons->button(QDialogButtonBox::Cancel)->text();
            lookInText = child<QLabel>(dialog, "lookInLabel")->text();
            if (!QTest::qWaitForWindowExposed(&dialog)) problems = "not shown";
            problems += missingGlyphs(dialog).join("; ");
            if (!saveScreenshot(dialog, language, "file_dialog")) problems += "no picture saved";
        });
        QTest::mouseClick(child<QPushButton>(window, "myPinjieBtn"), Qt::LeftButton);
        QVERIFY(files.visited());
        QCOMPARE(cancelText, cancel);
        QCOMPARE(lookInText, lookIn);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(window.status(), 0);
    }

    // Switching away from Chinese takes Qt's catalogue out again.
    void switchingToEnglishGivesQtItsOwnTextsBack() {
        MainWindow& window = startWindow(LAN_SIMPLIFIED_CHINESE);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("取消"));
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(window, "myLanguageBtn_2"), Qt::LeftButton);
        QCOMPARE(window.language(), int(LAN_ENGLISH));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    }

private:
    // A window of the saved language, shown on the screen; the save folder
    // is the default one, deep enough to be elided.
    MainWindow& startWindow(int language) {
        if (!writeTextFile(m_user->configFile(), "[General]\nlanguage=" + QByteArray::number(language) + "\n"))
            qFatal("cannot write the settings");
        m_window = std::make_unique<MainWindow>();
        m_window->activateWindow();
        return *m_window;
    }

    std::unique_ptr<FreshUser> m_user;
    std::unique_ptr<MainWindow> m_window;
};

QTEST_MAIN(ScreenTextsTest)
#include "screen_texts_test.moc"
