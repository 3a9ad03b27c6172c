// The job worker: one thread that hands the chosen camera files to the
// library one after another and files the results; and the small ticker
// thread of the cancel animation.
#ifndef PARVEX_JOBWORKER_H
#define PARVEX_JOBWORKER_H

#include "joblibrary.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class MyThread;

// The worker whose job is running or ran last; the progress callback reaches
// it through this pointer. Null until a job starts.
extern std::atomic<MyThread*> m_thread;
// The WORK_TYPE of the running job and its output subfolder
// ("/Stitched pictures/" or "/Original pictures/").
extern std::atomic<int> g_workType;
extern QString g_subFolder;
// Stops TimerThread after its current tick.
extern std::atomic<bool> g_timerStop;

// Progress callback handed to the library: forwards the percentage to the
// worker of m_thread as updateProgressSignal; does nothing without one.
void getProgress(int percent);

class MyThread : public QThread {
    Q_OBJECT

public:
    explicit MyThread(const JobLibrary& library, QObject* parent = nullptr);
    // Stops a running job (after its current file) and waits for it.
    ~MyThread() override;

    // The files of the next job and the save folder; copied, so the caller
    // may change its own lists while the job runs. Ignored while a job runs.
    void setJob(const QStringList& files, const QString& savePath);
    // Sets g_workType and g_subFolder for the next job.
    static void setWorkType(int type);
    // Runs the job on the worker thread; on the caller's thread when the
    // thread cannot be started. Does nothing while a job runs.
    void startJob();

    // Ends the job after the current file.
    void requestStop() { m_stop = true; }
    // Asks the library to end a running stitch at its next check.
    void stopStitch();
    // Stops the job, cancelling a running stitch, and waits for its end.
    void stopAndWait();

    void updateProgress(int value) { emit updateProgressSignal(value); }

    // Removes the folder with everything in it.
    static void delDir(const QString& path);

signals:
    void isDone(uint okCnt);
    void parsedOne(uint cnt);
    void showError(QString str);
    void updateProgressSignal(int value);

protected:
    void run() override;

private:
    void runJob();
    void processFiles();
    // The error line of a failed file: its path and the code.
    void reportFailure(const QString& cameraFile, int code);
    // The library call on one work folder; its result code.
    int callLibrary(const QString& workFolder, int workType);

    JobLibrary m_library;
    QStringList m_files;
    QString m_savePath;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_entered{false};
    unsigned m_okCount = 0;
};

class TimerThread : public QThread {
    Q_OBJECT

public:
    using QThread::QThread;
    ~TimerThread() override;

    // Clears g_timerStop and starts ticking.
    void begin();
    // Makes every TimerThread stop after its current tick.
    static void end();

signals:
    void timesUp();

protected:
    // Sleeps 500 ms and emits timesUp until g_timerStop is set.
    void run() override;
};

#endif
