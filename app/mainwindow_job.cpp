// The main window's job control: picking camera files, starting the worker,
// progress, the cancel flow with its animation, the result view, the error
// log, Back, the output folder and the save folder.
#include "mainwindow.h"

#include "apppaths.h"
#include "appstyles.h"
#include "jobworker.h"
#include "outputfiling.h"
#include "reminderdialog.h"
#include "ui_mainwindow.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QUrl>

#include <algorithm>

// Error lines of the current job: cleared when a job starts, appended by showError as the worker
// reports them, and written to err.log by finshParse.
QStringList g_errList;

namespace {

// Style of the cancel button once a cancel has been confirmed; it aligns the text left, and
// getCancelingText pads the text for that.
constexpr const char* kCancellingButton =
    "QPushButton{border-image: url(:/img/取消中.png);color: white;text-align:left;}";
constexpr const char* kCloseButtonDisabled = "QPushButton{border-image: url(:/img/CloseBtnDisable);color: gray;}";
constexpr const char* kSaveButtonDisabled = "QPushButton{border-image: url(:/img/SaveBtnDisable);color: gray;}";
constexpr const char* kOpenButtonDisabled = "QPushButton{border-image: url(:/img/ImportBtnDisable.png);color: white;}";
constexpr const char* kHelpButtonHighlighted =
    "QPushButton{border-image: url(:/img/EnBtnClicked.png);color: white;}"
    "QPushButton:hover{border-image: url(:/img/EnBtn.png);color: white;}"
    "QPushButton:pressed{border-image: url(:/img/EnBtn.png);color: white;}";

void setAllShown(std::initializer_list<QWidget*> widgets, bool shown) {
    for (QWidget* widget : widgets) widget->setVisible(shown);
}

void setAllEnabled(std::initializer_list<QWidget*> widgets, bool enabled) {
    for (QWidget* widget : widgets) widget->setEnabled(enabled);
}

}  // namespace

void MainWindow::on_myImportBtn_clicked() { pickFilesAndStart(WORK_EXTRACT_ORIGINALS); }

void MainWindow::on_myPinjieBtn_clicked() { pickFilesAndStart(WORK_STITCH); }

// The chosen list replaces m_fileList even when it is empty; an empty choice (dialog cancelled)
// returns before the work type or the view changes.
void MainWindow::pickFilesAndStart(WORK_TYPE type) {
    hideLanguageView();
    m_fileList = m_fileDialogs.openFileNames(this, tr("选择相机文件"), m_picPath, "*.jpg");
    if (m_fileList.isEmpty()) return;
    m_workType = type;
    enterProcessing(type);
}

void MainWindow::showNotice(const QString& text) {
    ReminderDialog dialog;
    dialog.setContentStr(text);
    dialog.setDialogType(REMIND_NOTICE);
    dialog.setLanType(static_cast<LAN_TYPE>(m_language));
    dialog.setViewRatio(geometry(), m_viewRatio);
    // The dialog follows the window's scaling while it is open, and the connection ends when the
    // dialog is destroyed.
    connect(this, &MainWindow::ratioChange, &dialog, &ReminderDialog::ratioChange);
    dialog.exec();
}

void MainWindow::enterProcessing(WORK_TYPE type) {
    // The picture folder becomes the folder of the first chosen file, e.g. "/cam/DCIM/a.jpg" gives
    // "/cam/DCIM"; it is saved before the save-folder check, so the next dialog opens there even
    // when the job does not start.
    m_picPath = m_fileList.first().left(m_fileList.first().lastIndexOf(u'/'));
    saveConfigure("picPath", m_picPath);
    if (!QDir(m_savePath).exists()) {
        showNotice(tr("找不到保存路径"));
        return;
    }

    // Cleared here so err.log only gets this job's errors.
    g_errList.clear();
    m_status = WorkingView;
    setAllEnabled({ui->myCloseButton, ui->myHelpButton, ui->myLanguageBtn}, false);
    setAllShown({ui->myImportBtn, ui->myPinjieBtn}, false);
    // Lets updateProgress move the bar again after a cancel request in an earlier job.
    m_isCancelAsked = false;

    ui->myCancelBtn->show();
    ui->myCancelBtn->setEnabled(true);
    ui->myCancelBtn->setText(tr("取消"));
    ui->myCancelBtn->setStyleSheet(AppStyle::kCancelButton);

    ui->myCloseButton->setStyleSheet(kCloseButtonDisabled);
    ui->myModifySavePathBtn->setStyleSheet(kSaveButtonDisabled);
    ui->myModifySavePathBtn->setEnabled(false);

    setAllShown({ui->myProcessLabel, ui->myNumLabel, ui->myProgressBar}, true);
    ui->myDescLabel->hide();
    ui->myProgressBar->setRange(0, 100);
    ui->myProgressBar->setValue(0);

    // The worker and its connections are made once and reused by later jobs, so each signal
    // reaches its slot only once.
    if (!m_worker) {
        m_worker = new MyThread(m_library);
        connect(m_worker, &MyThread::isDone, this, &MainWindow::finshParse);
        connect(m_worker, &MyThread::parsedOne, this, &MainWindow::finshParseOne);
        connect(m_worker, &MyThread::showError, this, &MainWindow::showError);
        connect(m_worker, &MyThread::updateProgressSignal, this, &MainWindow::updateProgress);
    }
    // Reset before the worker starts, since updateProgress offsets the bar by it.
    m_finishedCount = 0;
    setProcessLabel(0, type);
    m_worker->setJob(m_fileList, m_savePath);
    // The work type is set on the class, not on the instance, and has to be in place before
    // startJob.
    MyThread::setWorkType(m_workType);
    m_worker->startJob();
}

void MainWindow::showPercent(int percent) {
    ui->myNumLabel->setText(QString::number(percent) + "%");
    ui->myProgressBar->setValue(percent);
}

void MainWindow::finshParseOne(uint cnt) {
    const int total = static_cast<int>(m_fileList.size());
    // Rounds half up: with 4 files and cnt 3, (3 - 1) * 100 / 4 + 0.5 = 50.5, shown as 50%.
    showPercent(static_cast<int>((static_cast<int>(cnt) - 1) * 100.0 / total + 0.5));
    m_finishedCount = cnt;
    setProcessLabel(static_cast<int>(cnt), m_workType);
}

void MainWindow::updateProgress(int value) {
    // While the confirm dialog is open or a cancel is running, the bar stays where it was.
    if (m_isCancelAsked) return;
    const int total = static_cast<int>(m_fileList.size());
    const int v = std::clamp(value, 0, 100);
    // Adds the current file's own percent to the whole files before it: with 4 files,
    // m_finishedCount 2 and value 60, (60 + 100) / 4 + 0.5 = 40.5, shown as 40%.
    showPercent(static_cast<int>((v + (static_cast<int>(m_finishedCount) - 1) * 100.0) / total + 0.5));
}

void MainWindow::showError(QString str) { g_errList.append(str); }

void MainWindow::finshParse(uint okCnt) {
    // Stops the cancelling animation if a cancel has started it.
    if (m_timerThread) TimerThread::end();
    // With no file done there is nothing to open; Back enables the button again.
    if (okCnt == 0) {
        ui->myOpenFileBtn->setStyleSheet(kOpenButtonDisabled);
        ui->myOpenFileBtn->setEnabled(false);
    }
    // Kept so that retranslateUi can rebuild the status text after a language switch.
    m_finishedCount = okCnt;
    // Any shortfall, a cancelled job included, shows the partial-failure view.
    if (okCnt == static_cast<uint>(m_fileList.size())) {
        m_status = AllSucceededView;
        setSuccessStatusLabel(static_cast<int>(okCnt), m_workType);
    } else {
        m_status = SomeFailedView;
        setFailStatusLabel(static_cast<int>(okCnt), m_workType);
    }

    setAllEnabled({ui->myCloseButton, ui->myHelpButton, ui->myLanguageBtn}, true);
    setAllShown({ui->myBackBtn, ui->myOpenFileBtn, ui->myResultImg, ui->myStatusLabel}, true);
    setAllShown({ui->myProcessLabel, ui->myNumLabel, ui->myProgressBar, ui->myCancelBtn}, false);
    ui->myCloseButton->setStyleSheet(AppStyle::kCloseButton);

    qDebug() << "count = " << g_errList.size();
    writeErrorLog();
}

// Appends the job's heading and error lines to "err.log"; a log that cannot
// be opened loses them silently.
void MainWindow::writeErrorLog() const {
    if (g_errList.isEmpty()) return;
    QFile log(temporaryDataFolder() + "err.log");
    if (!log.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream out(&log);
    out << (m_workType == WORK_STITCH ? "pinji:" : "jiexi:") << "\n";
    for (const QString& line : g_errList) out << line << "\n";
}

// The flag is set before the modal dialog opens, so progress freezes while the user decides;
// cancelWorking clears it again when the answer is not to cancel or when the job has already
// ended.
void MainWindow::on_myCancelBtn_clicked() {
    hideLanguageView();
    m_isCancelAsked = true;
    ReminderDialog dialog;
    dialog.setDialogType(REMIND_CONFIRM);
    dialog.setLanType(static_cast<LAN_TYPE>(m_language));
    dialog.setViewRatio(geometry(), m_viewRatio);
    connect(this, &MainWindow::ratioChange, &dialog, &ReminderDialog::ratioChange);
    connect(&dialog, &ReminderDialog::cancelSignal, this, &MainWindow::cancelWorking);
    dialog.exec();
}

void MainWindow::cancelWorking(bool cancel) {
    // The job may have finished while the dialog was open; then there is nothing to stop.
    if (!cancel || m_status != WorkingView) {
        m_isCancelAsked = false;
        return;
    }
    // Starts the dot animation that timesUp advances.
    m_dotCount = 1;
    m_worker->requestStop();
    ui->myCancelBtn->setEnabled(false);
    ui->myCancelBtn->setText(getCancelingText());
    ui->myCancelBtn->setStyleSheet(kCancellingButton);

    // The timer is made and connected once, then restarted for each cancel.
    if (!m_timerThread) {
        m_timerThread = new TimerThread;
        connect(m_timerThread, &TimerThread::timesUp, this, &MainWindow::timesUp);
    }
    m_timerThread->begin();
    // Stitch jobs are also told to stop stitching, on top of the general stop request.
    if (m_workType == WORK_STITCH) m_worker->stopStitch();
}

QString MainWindow::getCancelingText() const {
    // Non-English texts get three more leading spaces than English ones, since the cancelling
    // style aligns the text left over the button image.
    return QString(m_language != LAN_ENGLISH ? "   " : "") + "  " + tr("取消中.");
}

// Cycles the dots after the text's own one: dot count 1 shows two dots, 2 shows three, and 3 shows
// one and starts over.
void MainWindow::timesUp() {
    QString text = getCancelingText();
    if (m_dotCount == 1) {
        m_dotCount = 2;
        text += ".";
    } else if (m_dotCount == 2) {
        m_dotCount = 3;
        text += "..";
    } else {
        m_dotCount = 1;
    }
    ui->myCancelBtn->setText(text);
}

// Returns to the home view and undoes what a job changed: the open button disabled after a job
// with no success, and the save-folder button disabled while working.
void MainWindow::on_myBackBtn_clicked() {
    hideLanguageView();
    m_status = HomeView;
    setAllShown({ui->myResultImg, ui->myBackBtn, ui->myOpenFileBtn, ui->myStatusLabel, ui->myProcessLabel}, false);
    setAllShown({ui->myImportBtn, ui->myPinjieBtn, ui->myDescLabel}, true);
    ui->myOpenFileBtn->setEnabled(true);
    ui->myOpenFileBtn->setStyleSheet(AppStyle::kImportButton);
    ui->myModifySavePathBtn->setEnabled(true);
    ui->myModifySavePathBtn->setFlat(true);
    ui->myModifySavePathBtn->setStyleSheet(AppStyle::kSaveButton);
}

// Opens the subfolder of the save folder that this job type files into, with a trailing slash.
void MainWindow::on_myOpenFileBtn_clicked() {
    hideLanguageView();
    const char* subFolder = m_workType == WORK_STITCH ? kStitchedSubFolder : kOriginalsSubFolder;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::cleanPath(m_savePath + subFolder) + "/"));
}

void MainWindow::on_myModifySavePathBtn_clicked() {
    hideLanguageView();
    // An empty answer means the dialog was cancelled, and the old save folder stays.
    const QString folder = m_fileDialogs.existingDirectory(this, tr("选择保存目录"), m_savePath);
    if (folder.isEmpty()) return;
    if (!QDir(folder).exists()) {
        showNotice(tr("找不到保存路径"));
        return;
    }
    m_savePath = folder;
    resetTextOfSavePathLabel();
    saveConfigure("savePath", m_savePath);
}

// Shows the highlighted image at rest, while hover and press show the normal one.
void MainWindow::newVersion() { ui->myHelpButton->setStyleSheet(kHelpButtonHighlighted); }
