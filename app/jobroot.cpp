/*
 * Claims a job root in the temporary data folder. It takes the shared "temp/" root when its lock
 * file can be taken at once, and otherwise a root named after the process id. The root is emptied
 * on creation and removed on destruction.
 */
#include "jobroot.h"

#include "apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>

QString JobRoot::sharedRootPath() { return temporaryDataFolder() + "temp/"; }

QString JobRoot::sharedLockPath() { return temporaryDataFolder() + "temp.lock"; }

JobRoot::JobRoot() {
    QDir().mkpath(temporaryDataFolder());
    auto lock = std::make_unique<QLockFile>(sharedLockPath());
    // A lock is stale only when its process is gone, however long a job runs.
    lock->setStaleLockTime(0);
    // tryLock(0) does not wait: a lock held by a live instance sends this job to its private root
    // at once.
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        m_path = sharedRootPath();
    } else {
        m_path = temporaryDataFolder() + "temp-" + QString::number(QCoreApplication::applicationPid()) + "/";
    }
    QDir(m_path).removeRecursively();
    QDir().mkpath(m_path);
}

JobRoot::~JobRoot() {
    QDir(m_path).removeRecursively();
    if (m_lock) m_lock->unlock();
}
