// The main window's job control, driven as a user would: the stitch and
// import buttons with a stand-in file dialog that returns the chosen files,
// the views, the percentages, the result lines in the three languages,
// "err.log", the cancel flow with its confirmation and animation, Back, the
// output folder's URL, the save-folder button and closing during a job.
// The library is a stand-in whose files succeed, fail or wait as scripted.
#include "apptestsupport.h"
#include "apptypes.h"
#include "jobroot.h"
#include "jobtestsupport.h"
#include "mainwindow.h"
#include "reminderdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <thread>

namespace {

// Runs `act` on the next confirmation or notice once it is shown modally.
void onNextDialog(std::function<void(ReminderDialog&)> act) {
    // A timer keeps firing inside the modal dialog's own event loop, which the following click
    // enters and does not leave until the dialog closes, so polling every 10 ms is how `act` gets
    // to run while the dialog is open.
    auto* poll = new QTimer;
    // The timer has no parent. Using it as the connection's context drops the connection when
    // `deleteLater` destroys it.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto* dialog = qobject_cast<ReminderDialog*>(QApplication::activeModalWidget());
        // Other modal widgets, and a ReminderDialog not yet visible, are ignored until a later
        // tick.
        if (!dialog || !dialog->isVisible()) return;
        // The timer is stopped before `act` runs, because `act` may spin events itself (`qWait`,
        // `QTRY_COMPARE`), and a running timer would then call `act` a second time.
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start(10);
}

void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

// Receives the URLs that QDesktopServices is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // The URLs are kept in the order they were opened. `openFolderUrl` expects exactly one.
    QList<QUrl> urls;
public slots:
    // This must be a slot named "open", since `setUrlHandler` is given that method name and calls
    // it by name.
    void open(const QUrl& url) { urls << url; }
};

class JobControlTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        fakelib::reset();
        m_user = std::make_unique<FreshUser>();
        // Chinese, blanks and "#" in these paths check that paths survive settings, logging and
        // URLs unchanged.
        m_cards = m_user->home() + "/相机 cards";
        m_save = m_user->home() + "/保存 #1";
        QDir().mkpath(m_save);
        m_dialogCalls.clear();
    }
    // Runs after every test, including failed ones.
    void cleanup() {
        // A test that failed while the stand-in library held a file lets it
        // go, so the window's end does not wait for it forever.
        fakelib::gate = 2;
        // The window is destroyed before the FreshUser it was set up with.
        m_window.reset();
        m_user.reset();
    }

    void cancelledFileDialogStartsNothing() {
        makeWindow(LAN_ENGLISH);
        m_chosen.clear();
        click(button("myPinjieBtn"));
        // With no picPath stored yet, the dialog is asked to start on the desktop.
        QCOMPARE(m_dialogCalls, (QStringList{"Select camera pictures", m_user->desktop(), "*.jpg"}));
        // Status 0 is the home view. 1 means a job is running, 2 means all files succeeded and 3
        // means some failed (see `resultLines`).
        QCOMPARE(m_window->status(), 0);
        for (const char* name : {"myImportBtn", "myPinjieBtn", "myDescLabel"})
            QVERIFY2(widget(name)->isVisible(), name);
        QVERIFY(!widget("myCancelBtn")->isVisible());
        // picPath is written only after files are actually chosen.
        QVERIFY(!QSettings(m_user->configFile(), QSettings::IniFormat).contains("picPath"));
    }

    // One file: the working view while it runs, then the result view, a
    // picture of it, and Back to the home view.
    void oneFileFromStartToBack() {
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        fakelib::holdIndex = 0;
        click(button("myPinjieBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 0);

        QCOMPARE(m_window->status(), 1);
        // The folder of the chosen files becomes picPath as soon as the job starts.
        QCOMPARE(QSettings(m_user->configFile(), QSettings::IniFormat).value("picPath").toString(), m_cards);
        for (const char* name : {"myCancelBtn", "myProcessLabel", "myNumLabel", "myProgressBar"})
            QVERIFY2(widget(name)->isVisible(), name);
        for (const char* name :
             {"myImportBtn", "myPinjieBtn", "myDescLabel", "myBackBtn", "myOpenFileBtn", "myStatusLabel"})
            QVERIFY2(!widget(name)->isVisible(), name);
        // While a job runs, everything that could close the window or change its settings is
        // disabled. Only Cancel stays usable.
        for (const char* name : {"myCloseButton", "myHelpButton", "myLanguageBtn", "myModifySavePathBtn"})
            QVERIFY2(!widget(name)->isEnabled(), name);
        QVERIFY(button("myCancelBtn")->isEnabled());
        QCOMPARE(button("myCancelBtn")->text(), QString("Cancel"));
        QVERIFY(button("myCloseButton")->styleSheet().contains("CloseBtnDisable"));
        QVERIFY(button("myModifySavePathBtn")->styleSheet().contains("SaveBtnDisable"));
        // The progress line is set from the worker's reports, so it may arrive after the view
        // switches.
        QTRY_COMPARE(label("myProcessLabel")->text(), QString("1/1 pieces is being stitched"));
        QCOMPARE(label("myNumLabel")->text(), QString("0%"));

        // Setting `gate` to 2 lets the held file finish.
        fakelib::gate = 2;
        QTRY_COMPARE(m_window->status(), 2);
        QCOMPARE(label("myStatusLabel")->text(), QString("pictures stitched  (1 piece)"));
        QVERIFY(label("myResultImg")->styleSheet().contains("Success.png"));
        QCOMPARE(button("myOpenFileBtn")->text(), QString("View pictures"));
        for (const char* name : {"myBackBtn", "myOpenFileBtn", "myResultImg", "myStatusLabel"})
            QVERIFY2(widget(name)->isVisible(), name);
        for (const char* name : {"myProcessLabel", "myNumLabel", "myProgressBar", "myCancelBtn"})
            QVERIFY2(!widget(name)->isVisible(), name);
        for (const char* name : {"myCloseButton", "myHelpButton", "myLanguageBtn", "myOpenFileBtn"})
            QVERIFY2(widget(name)->isEnabled(), name);
        // The save-path button stays disabled on the result view and is enabled again only by
        // Back.
        QVERIFY(!button("myModifySavePathBtn")->isEnabled());
        // The output path is the save folder, then "Stitched pictures", then the album and photo
        // names given by `chooseCards`.
        QVERIFY(QFile::exists(m_save + "/Stitched pictures/Trip/p0.jpg"));
        saveScreenshot("job_result_view.png");

        click(button("myBackBtn"));
        QCOMPARE(m_window->status(), 0);
        for (const char* name : {"myImportBtn", "myPinjieBtn", "myDescLabel"})
            QVERIFY2(widget(name)->isVisible(), name);
        for (const char* name : {"myResultImg", "myBackBtn", "myOpenFileBtn", "myStatusLabel", "myProcessLabel"})
            QVERIFY2(!widget(name)->isVisible(), name);
        QVERIFY(button("myModifySavePathBtn")->isEnabled());
        QVERIFY(button("myModifySavePathBtn")->styleSheet().contains("SaveBtn.png"));
    }

    // With 4 files: the start of file 3 shows 50 %, the library at 50 % on
    // file 3 shows int((50 + 200) / 4 + 0.5) = 63 %.
    void percentages() {
        makeWindow(LAN_SIMPLIFIED_CHINESE);
        chooseCards(4);
        // Index 2 is the third of the four files.
        fakelib::holdIndex = 2;
        click(button("myImportBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 2);
        // File 2 at 100 % also shows 50 %: the start of file 3 is its line.
        QTRY_COMPARE(label("myProcessLabel")->text(), QString("3/4个文件正在获取中"));
        QTRY_COMPARE(label("myNumLabel")->text(), QString("50%"));
        QCOMPARE(progressBar()->value(), 50);
        // Setting `gate` to 1 makes the held file report 50 %.
        fakelib::gate = 1;
        QTRY_COMPARE(label("myNumLabel")->text(), QString("63%"));
        QCOMPARE(progressBar()->value(), 63);
        fakelib::gate = 2;
        QTRY_COMPARE(m_window->status(), 2);
        // The import button runs an extraction, so the line is the extraction line in simplified
        // Chinese.
        QCOMPARE(label("myStatusLabel")->text(), QString("成功获取原图(共4张)"));
    }

    void resultLines_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<int>>("failing");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("openText");
        // An empty heading means the test expects no "err.log" at all.
        QTest::addColumn<QString>("heading");  // of err.log; empty: no log

        // Plain ints, because the rows are streamed into int columns.
        const int stitch = WORK_STITCH;
        const int extract = WORK_EXTRACT_ORIGINALS;
        QTest::newRow("English stitch, second fails")
            << 0 << stitch << QList<int>{1} << "2 pictures are stitched sucessfully with 1 piece failure"
            << "View pictures"
            << "pinji:";
        QTest::newRow("simplified stitch, second fails") << 1 << stitch << QList<int>{1} << "成功拼接图片2张，失败1张"
                                                         << "查看图片"
                                                         << "pinji:";
        QTest::newRow("traditional stitch, second fails") << 2 << stitch << QList<int>{1} << "成功拼接圖片2張，失敗1張"
                                                          << "查看圖片"
                                                          << "pinji:";
        // With no failures, the status is 2 and no log is written.
        QTest::newRow("English extraction, all") << 0 << extract << QList<int>{} << "pictures extracted (3 pieces)"
                                                 << "View pictures"
                                                 << "";
        QTest::newRow("simplified extraction, all") << 1 << extract << QList<int>{} << "成功获取原图(共3张)"
                                                    << "查看原图"
                                                    << "";
        QTest::newRow("traditional extraction, all") << 2 << extract << QList<int>{} << "成功獲取原圖(共3張)"
                                                     << "查看圖片"
                                                     << "";
        QTest::newRow("English extraction, two fail")
            << 0 << extract << QList<int>{0, 2} << "1 picture is extracted sucessfully with 2 pieces failure"
            << "View pictures"
            << "jiexi:";
        // With every file failing, there is no output to open, so the open button is disabled
        // (checked in `resultLines`).
        QTest::newRow("simplified stitch, all fail") << 1 << stitch << QList<int>{0, 1, 2} << "成功拼接图片0张，失败3张"
                                                     << "查看图片"
                                                     << "pinji:";
    }
    void resultLines() {
        QFETCH(int, language);
        QFETCH(int, type);
        QFETCH(QList<int>, failing);
        QFETCH(QString, line);
        QFETCH(QString, openText);
        QFETCH(QString, heading);
        makeWindow(language);
        chooseCards(3);
        QString expectedLog;
        for (int index : failing) {
            // A result of 12 + index makes that file fail with a code that is different for each
            // file. For example, failing {0, 2} logs card0 with 12 and card2 with 14, in file
            // order.
            fakelib::setResult(index, 12 + index);
            expectedLog += m_chosen[index] + "  error code: " + QString::number(12 + index) + "\n";
        }
        click(button(type == WORK_STITCH ? "myPinjieBtn" : "myImportBtn"));
        // A finished job ends on status 2 or 3, so waiting for "at least 2" covers both.
        QTRY_VERIFY(m_window->status() >= 2);

        QCOMPARE(m_window->status(), failing.isEmpty() ? 2 : 3);
        QCOMPARE(label("myStatusLabel")->text(), line);
        QCOMPARE(button("myOpenFileBtn")->text(), openText);
        QVERIFY(label("myResultImg")->styleSheet().contains(failing.isEmpty() ? "Success.png" : "Fail.png"));
        // The open button is enabled only while at least one of the three files succeeded.
        QCOMPARE(button("myOpenFileBtn")->isEnabled(), failing.size() < 3);
        if (heading.isEmpty())
            QVERIFY(!QFile::exists(errorLog()));
        else
            QCOMPARE(QString::fromUtf8(readAll(errorLog())), heading + "\n" + expectedLog);
    }

    // The log grows job by job.
    void errorLogIsAppended() {
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        // A negative library result also counts as a failure, and it is logged as it stands.
        fakelib::setResult(0, -5);
        click(button("myPinjieBtn"));
        QTRY_COMPARE(m_window->status(), 3);
        // Back returns to the home view, so the next job can start. File 0 is still scripted to
        // fail, so the second job logs the same file.
        click(button("myBackBtn"));
        click(button("myImportBtn"));
        QTRY_COMPARE(m_window->status(), 3);
        const QString entry = m_chosen[0] + "  error code: -5\n";
        // Each job adds its own heading, "pinji:" for stitch and "jiexi:" for extraction, after
        // what is already in the log.
        QCOMPARE(QString::fromUtf8(readAll(errorLog())), "pinji:\n" + entry + "jiexi:\n" + entry);
    }

    // Escape in the confirmation keeps the job; progress is hidden while
    // the question is open and shown again afterwards.
    void cancelAnsweredWithEscape() {
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        fakelib::holdIndex = 0;
        click(button("myPinjieBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 0);
        bool asked = false;
        onNextDialog([&](ReminderDialog& dialog) {
            asked = true;
            fakelib::gate = 1;  // the library reports 50 % while the question is open
            // Gives the worker's 50 % report time to reach the window while the question is open.
            QTest::qWait(100);
            QCOMPARE(label("myNumLabel")->text(), QString("0%"));
            // Escape dismisses the question without confirming it.
            QTest::keyClick(&dialog, Qt::Key_Escape);
        });
        click(button("myCancelBtn"));
        // The dialog is shown modally inside the Cancel click, so `asked` is already set when the
        // click returns.
        QVERIFY(asked);
        QVERIFY(!fakelib::cancelled);
        // A declined cancel leaves the button usable with its normal text, so no animation has
        // started.
        QVERIFY(button("myCancelBtn")->isEnabled());
        QCOMPARE(button("myCancelBtn")->text(), QString("Cancel"));
        fakelib::gate = 2;  // the library reports 100 %
        QTRY_COMPARE(m_window->status(), 2);
        QCOMPARE(label("myStatusLabel")->text(), QString("pictures stitched  (1 piece)"));
    }

    void cancelConfirmedOnTheThirdOfFive_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("cancelling");
        QTest::addColumn<QString>("line");
        QTest::newRow("English") << 0 << "  discontinue."
                                 << "2 pictures are stitched sucessfully with 3 pieces failure";
        // Both Chinese languages use the same cancelling text.
        QTest::newRow("simplified") << 1 << "     取消中."
                                    << "成功拼接图片2张，失败3张";
        QTest::newRow("traditional") << 2 << "     取消中."
                                     << "成功拼接圖片2張，失敗3張";
    }
    // Sure during the stitch of file 3 of 5: the animated button, the
    // library's cancel, 8778 in "err.log", files 4 and 5 untouched, the
    // job root gone.
    void cancelConfirmedOnTheThirdOfFive() {
        QFETCH(int, language);
        QFETCH(QString, cancelling);
        QFETCH(QString, line);
        makeWindow(language);
        chooseCards(5);
        // A copy of file 4's contents, used later to show the cancelled job never touched it.
        const QByteArray fourth = readAll(m_chosen[3]);
        fakelib::holdIndex = 2;
        fakelib::cancelEndsHold = false;  // the stitch ends when the test says, to watch the animation
        click(button("myPinjieBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 2);

        // "Sure" confirms the cancel. The dialog is answered from inside the modal loop that the
        // Cancel click opens.
        onNextDialog([](ReminderDialog& dialog) { click(child<QPushButton>(dialog, "mySureBtn")); });
        click(button("myCancelBtn"));
        // A confirmed stitch cancel calls the library's cancel from the worker, so the test waits
        // for it.
        QTRY_VERIFY(fakelib::cancelled.load());
        QVERIFY(!button("myCancelBtn")->isEnabled());
        QCOMPARE(button("myCancelBtn")->text(), cancelling);
        QVERIFY(button("myCancelBtn")->styleSheet().contains("取消中.png"));

        // Records each distinct text for 1.8 s. The animation appends one dot per tick and then
        // wraps, giving base, ".", "..", base.
        QStringList shown{cancelling};
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 1800) {
            QTest::qWait(20);
            if (shown.last() != button("myCancelBtn")->text()) shown << button("myCancelBtn")->text();
        }
        // At least four changes must have been seen to compare the first cycle.
        QVERIFY2(shown.size() >= 4, qPrintable(shown.join("|")));
        QCOMPARE(shown.mid(0, 4), (QStringList{cancelling, cancelling + ".", cancelling + "..", cancelling}));

        // The held stitch is let go only now, so the animation could run for as long as it was
        // watched.
        fakelib::gate = 2;
        // Files 1 and 2 succeeded. File 3 was cancelled and files 4 and 5 never ran, so 2
        // succeeded and 3 failed, giving status 3.
        QTRY_COMPARE(m_window->status(), 3);
        QCOMPARE(label("myStatusLabel")->text(), line);
        // Only the cancelled file gets a log line, with 8778. Files never started are not logged.
        QCOMPARE(QString::fromUtf8(readAll(errorLog())), "pinji:\n" + m_chosen[2] + "  error code: 8778\n");
        // The library was only ever handed files 0 to 2.
        QCOMPARE(fakelib::seenIndices(), (std::set<int>{0, 1, 2}));
        QCOMPARE(readAll(m_chosen[3]), fourth);
        QCOMPARE(QDir(m_save + "/Stitched pictures/Trip").entryList(QDir::Files), (QStringList{"p0.jpg", "p1.jpg"}));
        // After a cancelled job, the shared job root and any "temp" folders under the temporary
        // data folder are removed.
        QVERIFY(!QDir(JobRoot::sharedRootPath()).exists());
        QVERIFY(QDir(m_user->temporaryDataFolder()).entryList({"temp*"}, QDir::Dirs).isEmpty());
    }

    // An extraction is not cut short: the current file is finished and
    // filed, the files after it count as not succeeded without log lines.
    void cancelledExtractionFinishesTheCurrentFile() {
        makeWindow(LAN_ENGLISH);
        chooseCards(3);
        fakelib::holdIndex = 0;
        fakelib::cancelEndsHold = false;
        click(button("myImportBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 0);
        onNextDialog([](ReminderDialog& dialog) { click(child<QPushButton>(dialog, "mySureBtn")); });
        click(button("myCancelBtn"));
        QVERIFY(!button("myCancelBtn")->isEnabled());
        // Cancelling an extraction does not call the library's cancel. It only stops later files
        // from starting.
        QVERIFY(!fakelib::cancelled);
        fakelib::gate = 2;
        QTRY_COMPARE(m_window->status(), 3);
        // File 1 was finished and filed. Files 2 and 3 count as failed.
        QCOMPARE(label("myStatusLabel")->text(), QString("1 picture is extracted sucessfully with 2 pieces failure"));
        QVERIFY(QFile::exists(m_save + "/Original pictures/Trip/p0/IMG_4.jpg"));
        QCOMPARE(fakelib::seenIndices(), std::set<int>{0});
        // No file failed in the library, so there is no log.
        QVERIFY(!QFile::exists(errorLog()));
    }

    // The job ends while the question is open: Sure then changes nothing.
    void jobEndsWhileTheQuestionIsOpen() {
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        fakelib::holdIndex = 0;
        click(button("myPinjieBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 0);
        // Runs with the question still open. The job is let finish and awaited inside the dialog's
        // loop before "Sure" is pressed.
        onNextDialog([&](ReminderDialog& dialog) {
            fakelib::gate = 2;
            QTRY_COMPARE(m_window->status(), 2);
            click(child<QPushButton>(dialog, "mySureBtn"));
        });
        click(button("myCancelBtn"));
        // A "Sure" that arrives after the job has ended leaves the result view and status 2
        // unchanged.
        QCOMPARE(m_window->status(), 2);
        QVERIFY(!widget("myCancelBtn")->isVisible());
        QVERIFY(!fakelib::cancelled);
        QCOMPARE(label("myStatusLabel")->text(), QString("pictures stitched  (1 piece)"));
        QTest::qWait(700);  // no animation tick arrives
        QCOMPARE(button("myCancelBtn")->text(), QString("Cancel"));
    }

    void openFolderUrl_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subFolder");
        QTest::newRow("stitch") << int(WORK_STITCH) << "Stitched pictures";
        QTest::newRow("extraction") << int(WORK_EXTRACT_ORIGINALS) << "Original pictures";
    }
    // The output folder opens through a local-file URL, so "#", blanks and
    // Chinese in the save folder reach the file browser intact.
    void openFolderUrl() {
        QFETCH(int, type);
        QFETCH(QString, subFolder);
        UrlRecorder recorder;
        // Sends file URLs to the recorder instead of a file browser.
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        click(button(type == WORK_STITCH ? "myPinjieBtn" : "myImportBtn"));
        QTRY_COMPARE(m_window->status(), 2);
        click(button("myOpenFileBtn"));
        // Removed before any comparison can fail and return early, so no handler is left pointing
        // at the destroyed recorder.
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(recorder.urls.size(), 1);
        // The folder is given with a trailing slash, built with `fromLocalFile` so "#" and blanks
        // are not read as URL syntax.
        QCOMPARE(recorder.urls.first(), QUrl::fromLocalFile(m_save + "/" + subFolder + "/"));
        // The job itself has made the output folder.
        QVERIFY(QDir(recorder.urls.first().toLocalFile()).exists());
    }

    // A save folder deleted after it was chosen: a notice, no job.
    void missingSaveFolderShowsANotice() {
        makeWindow(LAN_ENGLISH);
        chooseCards(1);
        // The folder is removed after the window has read it as its save path.
        QVERIFY(QDir(m_save).removeRecursively());
        QString notice;
        onNextDialog([&](ReminderDialog& dialog) {
            notice = child<QLabel>(dialog, "myContentLabel")->text();
            click(child<QPushButton>(dialog, "myCloseBtn"));
        });
        // The notice is shown modally inside this click and closed by `onNextDialog` before the
        // click returns.
        click(button("myPinjieBtn"));
        QCOMPARE(notice, QString("The save path could not be found."));
        QCOMPARE(m_window->status(), 0);
        QVERIFY(widget("myPinjieBtn")->isVisible());
        // The library is never called when the save folder is missing.
        QVERIFY(fakelib::seenIndices().empty());
        // picPath is stored even though the job did not start.
        QCOMPARE(QSettings(m_user->configFile(), QSettings::IniFormat).value("picPath").toString(), m_cards);
    }

    void saveFolderButton() {
        makeWindow(LAN_ENGLISH);
        const QString chosen = m_user->home() + "/新 folder";
        QDir().mkpath(chosen);
        // An empty answer stands for a cancelled folder dialog, which keeps the current save path.
        m_folderAnswer = QString();
        click(button("myModifySavePathBtn"));
        QCOMPARE(m_window->savePath(), m_save);

        // A folder that does not exist brings up a notice and keeps the current save path.
        m_folderAnswer = m_user->home() + "/gone";
        bool noticed = false;
        onNextDialog([&](ReminderDialog& dialog) {
            noticed = true;
            click(child<QPushButton>(dialog, "myCloseBtn"));
        });
        click(button("myModifySavePathBtn"));
        QVERIFY(noticed);
        QCOMPARE(m_window->savePath(), m_save);

        m_folderAnswer = chosen;
        click(button("myModifySavePathBtn"));
        // An existing folder becomes the save path and is written to the settings.
        QCOMPARE(m_window->savePath(), chosen);
        QCOMPARE(QSettings(m_user->configFile(), QSettings::IniFormat).value("savePath").toString(), chosen);
        // Only part of the label text is checked.
        QVERIFY(label("mySavePathLabel")->text().contains("folder"));
    }

    void closingDuringAJob_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("stitch") << int(WORK_STITCH);
        QTest::newRow("extraction") << int(WORK_EXTRACT_ORIGINALS);
    }
    // Closing the window while a job runs: a stitch is cancelled, an
    // extraction finishes its file; the worker is stopped before the window
    // is gone and no later file is started.
    void closingDuringAJob() {
        QFETCH(int, type);
        makeWindow(LAN_ENGLISH);
        chooseCards(3);
        fakelib::holdIndex = 0;
        // For a stitch, the library's cancel also ends the hold. An extraction has no cancel, so
        // the held file has to be let go separately.
        fakelib::cancelEndsHold = type == WORK_STITCH;
        click(button(type == WORK_STITCH ? "myPinjieBtn" : "myImportBtn"));
        QTRY_COMPARE(fakelib::holding.load(), 0);
        // `close` and `reset` block this thread until the worker stops, so the extraction's file
        // must be let go from another thread.
        std::thread finisher;
        if (type == WORK_EXTRACT_ORIGINALS)
            finisher = std::thread([] {
                // 200 ms is long enough for `close` to be waiting on the worker first.
                QThread::msleep(200);
                fakelib::gate = 2;
            });
        m_window->close();
        // Destroying the window must stop the worker. That is checked through `holding` and
        // `seenIndices` below.
        m_window.reset();
        if (finisher.joinable()) finisher.join();
        QCOMPARE(fakelib::cancelled.load(), type == WORK_STITCH);
        QCOMPARE(fakelib::seenIndices(), std::set<int>{0});
        // -1 means no file is being held any more.
        QCOMPARE(fakelib::holding.load(), -1);
        QVERIFY(!QDir(JobRoot::sharedRootPath()).exists());
    }

private:
    void makeWindow(int language) {
        // The config is written before the window is built, so the window starts with this
        // language and save folder.
        QVERIFY(writeTextFile(m_user->configFile(), "[General]\nlanguage=" + QByteArray::number(language) +
                                                        "\nsavePath=" + m_save.toUtf8() + "\n"));
        m_window = std::make_unique<MainWindow>();
        QCOMPARE(m_window->savePath(), m_save);
        m_window->setJobLibrary(fakelib::library());
        FileDialogs dialogs;
        // Records how the dialog was asked for (caption, start folder, filter) and answers with
        // the files `chooseCards` prepared. An empty `m_chosen` acts as a cancelled dialog.
        dialogs.openFileNames = [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
            m_dialogCalls = QStringList{caption, folder, filter};
            return m_chosen;
        };
        // Answers the save-folder dialog with whatever the test set in `m_folderAnswer`.
        dialogs.existingDirectory = [this](QWidget*, const QString&, const QString&) { return m_folderAnswer; };
        m_window->setFileDialogs(dialogs);
    }

    // n camera files in album "Trip", photos p0, p1, ...
    void chooseCards(int n) {
        // Chosen files are named card0.jpg, card1.jpg and so on in the card folder, each a camera
        // file in album "Trip" with photo name p0, p1 and so on.
        m_chosen.clear();
        for (int i = 0; i < n; ++i) {
            m_chosen << m_cards + QString("/card%1.jpg").arg(i);
            writeCameraFile(m_chosen.last(), "Trip", QString("p%1").arg(i));
        }
    }

    void saveScreenshot(const QString& name) {
        // The folder comes from a build-time definition. It is created if it is missing.
        const QString folder = QStringLiteral(PARVEX_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        // `grab` renders the window as it is right now, here the result view.
        QVERIFY(m_window->grab().save(folder + "/" + name, "PNG"));
    }

    // "err.log" sits directly in the user's temporary data folder.
    QString errorLog() const { return m_user->temporaryDataFolder() + "err.log"; }
    QWidget* widget(const char* name) const { return child<QWidget>(*m_window, name); }
    QPushButton* button(const char* name) const { return child<QPushButton>(*m_window, name); }
    QLabel* label(const char* name) const { return child<QLabel>(*m_window, name); }
    QProgressBar* progressBar() const { return child<QProgressBar>(*m_window, "myProgressBar"); }

    // Kept in unique_ptrs so that `cleanup` can destroy the window first and then the user.
    std::unique_ptr<FreshUser> m_user;
    std::unique_ptr<MainWindow> m_window;
    QString m_cards;
    QString m_save;
    QStringList m_chosen;
    // Caption, start folder and filter from the last open-dialog call.
    QStringList m_dialogCalls;
    QString m_folderAnswer;
};

// Creates the QApplication that the widgets and modal dialogs need, then runs every test slot.
QTEST_MAIN(JobControlTest)
#include "job_control_test.moc"
