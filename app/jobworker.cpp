/*
 * Runs a job of camera files on a worker thread. Each file is copied as "HE.jpg" into its own
 * numbered work folder, passed to the library's stitch or extract entry, filed by ResultFiler when
 * that succeeds, and then its folder is removed. setWorkType must set the global type and
 * subfolder before startJob, and progress reaches the window through the process-wide m_thread
 * pointer. Every job ends with isDone carrying the count of filed results.
 */
#include "jobworker.h"

#include "apptypes.h"
#include "jobroot.h"
#include "outputfiling.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <exception>

std::atomic<MyThread*> m_thread{nullptr};
std::atomic<int> g_workType{WORK_STITCH};
QString g_subFolder = QString::fromLatin1(kStitchedSubFolder);
std::atomic<bool> g_timerStop{false};

namespace {
constexpr unsigned long kTimerTickMs = 500;
}

// The library's callback carries no context, so the worker is found through m_thread; a callback
// arriving after the destructor cleared it is dropped.
void getProgress(int percent) {
    if (MyThread* worker = m_thread.load()) worker->updateProgress(percent);
}

MyThread::MyThread(const JobLibrary& library, QObject* parent) : QThread(parent), m_library(library) {}

MyThread::~MyThread() {
    stopAndWait();
    MyThread* self = this;
    // Clears m_thread only while it still points at this worker, so a newer worker's registration
    // stays.
    m_thread.compare_exchange_strong(self, nullptr);
}

void MyThread::setJob(const QStringList& files, const QString& savePath) {
    if (isRunning()) return;
    m_files = files;
    m_savePath = savePath;
    m_stop = false;
}

void MyThread::setWorkType(int type) {
    g_workType = type;
    g_subFolder = QString::fromLatin1(type == WORK_EXTRACT_ORIGINALS ? kOriginalsSubFolder : kStitchedSubFolder);
}

void MyThread::startJob() {
    // One job at a time: the library's state is process-wide.
    if (isRunning()) return;
    // Registered before start() so progress from the first file already reaches this worker.
    m_thread = this;
    m_entered = false;
    start();
    // A thread that could not be created is not running and never entered run().
    if (!isRunning() && !m_entered) runJob();
}

void MyThread::stopStitch() {
    if (m_library.cancelStitch) m_library.cancelStitch();
}

void MyThread::stopAndWait() {
    if (!isRunning()) return;
    requestStop();
    // The library's cancel entry is called only for a stitch; an extraction ends at the m_stop
    // check after its current file.
    if (g_workType == WORK_STITCH) stopStitch();
    wait();
}

void MyThread::delDir(const QString& path) { QDir(path).removeRecursively(); }

void MyThread::run() {
    m_entered = true;
    runJob();
}

// Whatever happens inside, the job ends with isDone so the window leaves
// its working view.
void MyThread::runJob() {
    m_okCount = 0;
    try {
        processFiles();
    } catch (const std::exception& e) {
        qWarning() << "job stopped:" << e.what();
    } catch (...) {
        qWarning() << "job stopped by an unknown failure";
    }
    emit isDone(m_okCount);
}

void MyThread::processFiles() {
    // The root lives for the whole loop, and its destructor removes every work folder, also when
    // an exception leaves processFiles.
    const JobRoot root;
    // Type and subfolder are read once, so a setWorkType call during the job does not change how
    // later files are handled.
    const int workType = g_workType;
    ResultFiler filer(m_savePath, g_subFolder, m_files);
    for (int i = 0; i < m_files.size(); ++i) {
        emit parsedOne(static_cast<uint>(i + 1));
        const QString& cameraFile = m_files.at(i);
        // Work folders are named by index: the third file works in root + "2/".
        const QString workFolder = root.path() + QString::number(i) + "/";
        QDir().mkpath(workFolder);
        // A failed copy shows up as the library's error on the missing file.
        QFile::copy(cameraFile, workFolder + "HE.jpg");

        const int rc = callLibrary(workFolder, workType);
        if (rc != 0) {
            reportFailure(cameraFile, rc);
        } else {
            const PhotoNames names = photoNamesOf(workFolder + "HE.jpg", cameraFile);
            const bool filed = workType == WORK_EXTRACT_ORIGINALS ? filer.fileOriginals(workFolder, names)
                                                                  : filer.fileStitched(workFolder, names);
            if (filed)
                ++m_okCount;
            else
                reportFailure(cameraFile, APP_FILING_FAILED);
        }
        delDir(workFolder);
        // The stop is checked only after the current file is filed and its folder removed.
        if (m_stop) break;
    }
}

void MyThread::reportFailure(const QString& cameraFile, int code) {
    emit showError(cameraFile + "  error code: " + QString::number(code));
}

int MyThread::callLibrary(const QString& workFolder, int workType) {
    QByteArray folder = QFile::encodeName(workFolder);
    if (workType == WORK_EXTRACT_ORIGINALS) {
        const int rc = m_library.extract(folder.data(), &getProgress);
        qDebug() << "end fution: " << rc;
        return rc;
    }
    const int rc = m_library.stitch(folder.data(), &getProgress, 0);
    qDebug() << "end mosaic: " << rc;
    return rc;
}

TimerThread::~TimerThread() {
    end();
    wait();
}

void TimerThread::begin() {
    g_timerStop = false;
    start();
}

void TimerThread::end() { g_timerStop = true; }

void TimerThread::run() {
    try {
        // The loop tests g_timerStop after emitting, so every run gives at least one tick, 500 ms
        // after start.
        do {
            msleep(kTimerTickMs);
            emit timesUp();
        } while (!g_timerStop);
    } catch (...) {
        qWarning() << "cancel animation stopped by a failure";
    }
}
