// The folder under which one job makes its work folders. The shared root
// "temp/" of the temporary data folder is locked by the instance whose job
// uses it; while another running instance holds that lock, a job works in
// a root of its own, "temp-<process id>/", so no instance wipes another's
// work.
#ifndef PARVEX_JOBROOT_H
#define PARVEX_JOBROOT_H

#include <QString>

#include <memory>

class QLockFile;

class JobRoot {
public:
    // Takes a root, removes what an earlier job left in it and creates it.
    JobRoot();
    // Removes the root with everything in it and gives up its lock.
    ~JobRoot();
    JobRoot(const JobRoot&) = delete;
    JobRoot& operator=(const JobRoot&) = delete;

    // The root's path; it ends with "/".
    const QString& path() const { return m_path; }

    // The shared root and its lock file.
    static QString sharedRootPath();
    static QString sharedLockPath();

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_path;
};

#endif
