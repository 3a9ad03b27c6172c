#include "outputfiling.h"

#include "exifrewrite.h"
#include "photoinfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <functional>

namespace {

constexpr int kOriginalsPerShot = 4;
// Longest album or photo name in UTF-8 bytes: with " (n)", ".jpg" and the
// temporary file's decoration a name stays well below the usual 255.
constexpr int kMaxNameBytes = 180;
constexpr qint64 kCopyChunk = 1 << 20;
// Random names tried for a staged copy before giving up.
constexpr int kStagingAttempts = 8;

QString cleanAbsolute(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Cuts the name at a character boundary so its UTF-8 form fits kMaxNameBytes.
QString boundedName(QString name) {
    while (name.toUtf8().size() > kMaxNameBytes) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate()) name.chop(1);
    }
    return name;
}

QString originalName(int k) { return "IMG_" + QString::number(k) + ".jpg"; }

// The split lens picture whose exposure values the extracted pictures take:
// "0_1.jpg" when the shot had more than one exposure, else "0.jpg".
QString exposureSource(const QString& workFolder) {
    const QString multiExposure = workFolder + "0_1.jpg";
    return QFile::exists(multiExposure) ? multiExposure : workFolder + "0.jpg";
}

// Rewrites the EXIF of the extracted pictures in the work folder from the
// camera file; a picture whose EXIF cannot be rewritten is filed as the
// library wrote it.
void rewriteOriginalsExif(const QString& workFolder) {
    const QByteArray cameraFile = QFile::encodeName(workFolder + "HE.jpg");
    const QByteArray exposureFile = QFile::encodeName(exposureSource(workFolder));
    const parvex::ModifyExif rewriter;
    for (int k = 1; k <= kOriginalsPerShot; ++k) {
        const QByteArray picture = QFile::encodeName(workFolder + originalName(k));
        const int rc = rewriter.modifyExifInfo(cameraFile.constData(), exposureFile.constData(), picture.constData(),
                                               picture.constData());
        if (rc != parvex::kExifOk) qDebug() << "EXIF rewrite of" << picture << "failed:" << rc;
    }
}

// The n-th name of a result: stem, then "stem (2)", "stem (3)" ...
QString numberedName(const QString& stem, int n) { return n == 1 ? stem : stem + " (" + QString::number(n) + ")"; }

// True when something, even a dangling link, has this name.
bool nameInUse(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

parvex::ShotIdentity shotOf(const QString& path) { return parvex::readShotIdentity(QFile::encodeName(path)); }

bool holdsShot(const QString& file, const parvex::ShotIdentity& shot) { return parvex::isSameShot(shot, shotOf(file)); }

// A lens-picture folder holds the shot when it has at least one of the four
// pictures and every one it has is of the shot.
bool folderHoldsShot(const QString& folder, const parvex::ShotIdentity& shot) {
    if (!QFileInfo(folder).isDir()) return false;
    bool any = false;
    for (int k = 1; k <= kOriginalsPerShot; ++k) {
        const QString picture = folder + "/" + originalName(k);
        if (!nameInUse(picture)) continue;
        if (!holdsShot(picture, shot)) return false;
        any = true;
    }
    return any;
}

// The outcome of taking a name for a result.
enum class Claim { Taken, InUse, Failed };

// Gives `from` the name `to` unless something has that name, in one step:
// an exclusive rename where the file system has one, else a hard link.
Claim moveToFreeName(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return Claim::Taken;
    if (errno == EEXIST) return Claim::InUse;
    if (errno != EINVAL && errno != ENOSYS) return Claim::Failed;
#endif
    if (::link(from.constData(), to.constData()) != 0) return errno == EEXIST ? Claim::InUse : Claim::Failed;
    ::unlink(from.constData());
    return Claim::Taken;
}

// Copies the file at source into out (open for writing) whole and flushes
// it to the disk; false when any byte did not make it.
bool copyWhole(const QString& source, QFile& out) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray chunk;
    bool whole = true;
    while (whole && !(chunk = in.read(kCopyChunk)).isEmpty()) whole = out.write(chunk) == chunk.size();
    return whole && in.error() == QFileDevice::NoError && out.flush() && ::fsync(out.handle()) == 0;
}

// A hidden name in folder that nothing has yet, taken by `take` (which
// fails with EEXIST when the name is in use); empty when none could be.
QString takeHiddenName(const QString& folder, const std::function<bool(const QString&)>& take) {
    for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
        const QString name = folder + ".parvex-" + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (take(name)) return name;
        if (errno != EEXIST) break;
    }
    return QString();
}

// A result copied whole, and flushed to the disk, into a hidden file of the
// folder it is filed in; placing it gives it its name in one step. The
// staged file is made like any new file (its mode follows the umask), and
// it is removed when it was not placed.
class StagedCopy {
public:
    StagedCopy(const QString& source, const QString& folder) {
        QFile out;
        m_path = takeHiddenName(folder, [&out](const QString& name) {
            out.setFileName(name);
            return out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
        });
        if (m_path.isEmpty()) return;
        const bool whole = copyWhole(source, out);
        out.close();
        if (!whole) discard();
    }
    ~StagedCopy() { discard(); }
    StagedCopy(const StagedCopy&) = delete;
    StagedCopy& operator=(const StagedCopy&) = delete;

    bool isReady() const { return !m_path.isEmpty(); }

    // Over the file at target (an earlier result of the same shot), or
    // under target as a new name.
    Claim placeAt(const QString& target, bool replace) {
        const QByteArray from = QFile::encodeName(m_path);
        const QByteArray to = QFile::encodeName(target);
        const Claim claim = !replace                                             ? moveToFreeName(from, to)
                            : std::rename(from.constData(), to.constData()) == 0 ? Claim::Taken
                                                                                 : Claim::Failed;
        if (claim == Claim::Taken) m_path.clear();
        return claim;
    }

private:
    void discard() {
        if (!m_path.isEmpty()) QFile::remove(m_path);
        m_path.clear();
    }

    QString m_path;
};

// Gives the folder `from` the name `to` unless something has that name, in
// one step: an exclusive rename where the file system has one, else a new
// empty folder claims the name and the rename replaces it.
Claim moveFolderToFreeName(const QByteArray& from, const QByteArray& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return Claim::Taken;
    if (errno == EEXIST) return Claim::InUse;
    if (errno != EINVAL && errno != ENOSYS) return Claim::Failed;
#endif
    if (::mkdir(to.constData(), 0777) != 0) return errno == EEXIST ? Claim::InUse : Claim::Failed;
    if (std::rename(from.constData(), to.constData()) == 0) return Claim::Taken;
    ::rmdir(to.constData());
    return Claim::Failed;
}

// The four extracted pictures of a shot copied whole into a hidden folder
// of the album folder. Only once all four are there do they take their
// place: the hidden folder becomes the shot's folder, or the pictures move
// into the folder of an earlier extraction of the shot, each by a rename
// that needs no room on the disk. A disk that fills up on the way leaves
// the earlier pictures as they were; the hidden folder goes with whatever
// is left in it.
class StagedOriginals {
public:
    StagedOriginals(const QString& workFolder, const QString& album) {
        m_path = takeHiddenName(
            album, [](const QString& name) { return ::mkdir(QFile::encodeName(name).constData(), 0777) == 0; });
        for (int k = 1; k <= kOriginalsPerShot && !m_path.isEmpty(); ++k) {
            QFile out(m_path + "/" + originalName(k));
            const bool whole =
                out.open(QIODevice::WriteOnly | QIODevice::NewOnly) && copyWhole(workFolder + originalName(k), out);
            out.close();
            if (!whole) discard();
        }
    }
    ~StagedOriginals() { discard(); }
    StagedOriginals(const StagedOriginals&) = delete;
    StagedOriginals& operator=(const StagedOriginals&) = delete;

    bool isReady() const { return !m_path.isEmpty(); }

    // Under target as a new folder.
    Claim placeAsFolder(const QString& target) {
        const Claim claim = moveFolderToFreeName(QFile::encodeName(m_path), QFile::encodeName(target));
        if (claim == Claim::Taken) m_path.clear();
        return claim;
    }

    // Over the pictures of the folder (an earlier extraction of the same shot).
    Claim placeInto(const QString& folder) {
        for (int k = 1; k <= kOriginalsPerShot; ++k) {
            const QByteArray from = QFile::encodeName(m_path + "/" + originalName(k));
            const QByteArray to = QFile::encodeName(folder + "/" + originalName(k));
            if (std::rename(from.constData(), to.constData()) != 0) return Claim::Failed;
        }
        return Claim::Taken;
    }

private:
    void discard() {
        if (!m_path.isEmpty()) QDir(m_path).removeRecursively();
        m_path.clear();
    }

    QString m_path;
};

// A folder made with its missing parents for one result. Unless the result
// is filed there, the folders this made are removed again (those left
// empty: a result filed meanwhile by another job stays).
class MadeFolder {
public:
    explicit MadeFolder(const QString& folder) : m_path(folder) {
        for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).path()) {
            m_made.append(f);
            if (QFileInfo(f).isRoot()) break;
        }
        QDir().mkpath(folder);
    }
    ~MadeFolder() {
        if (m_kept) return;
        for (const QString& f : m_made) QDir().rmdir(f);
    }
    MadeFolder(const MadeFolder&) = delete;
    MadeFolder& operator=(const MadeFolder&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_kept = true; }

private:
    QString m_path;
    QStringList m_made;  // deepest first
    bool m_kept = false;
};

}  // namespace

QString getRegularName(const QString& name) {
    QString regular = name;
    for (const QChar c : {u'/', u'\\', u':', u'*', u'"', u'?', u'<', u'>', u'|'}) regular.replace(c, u'_');
    return regular;
}

QString safeName(const QString& name) {
    QString safe = getRegularName(name).trimmed();
    for (QChar& c : safe) {
        if (c.category() == QChar::Other_Control) c = u'_';
    }
    safe = boundedName(safe).trimmed();
    if (safe.isEmpty() || safe == "." || safe == "..") return QString();
    return safe;
}

QString photoBaseName(const QString& cameraFile) {
    const QString fileName = cameraFile.mid(cameraFile.lastIndexOf(u'/') + 1);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}

void applyPhotoInfo(const QByteArray& photoInfo, PhotoNames& names) {
    QJsonParseError error;
    const QJsonDocument outer = QJsonDocument::fromJson(photoInfo, &error);
    if (error.error != QJsonParseError::NoError) return;
    const QJsonValue encoded = outer.object().value("_photoInfo");
    if (!encoded.isString()) return;
    const QJsonDocument inner =
        QJsonDocument::fromJson(QByteArray::fromBase64(encoded.toString().toLocal8Bit()), &error);
    if (error.error != QJsonParseError::NoError) return;
    const QJsonObject info = inner.object();
    if (info.value("album").isString()) {
        const QString album = safeName(info.value("album").toString());
        if (!album.isEmpty()) names.album = album;
    }
    if (info.value("photo").isString()) {
        const QString photo = safeName(info.value("photo").toString());
        if (!photo.isEmpty()) names.photo = photo;
    }
}

PhotoNames photoNamesOf(const QString& heFile, const QString& cameraFile) {
    PhotoNames names{QString::fromLatin1(kDefaultAlbumName), safeName(photoBaseName(cameraFile))};
    // A base name such as "" or "." (files ".jpg", "..jpg") cannot name a
    // file or folder of its own; the whole file name can.
    if (names.photo.isEmpty()) names.photo = safeName(QFileInfo(cameraFile).fileName());
    if (names.photo.isEmpty()) names.photo = QStringLiteral("_");

    parvex::ParsePhoto reader;
    char* info = nullptr;
    reader.getPhotoInfo(QFile::encodeName(heFile).constData(), &info);
    if (info) applyPhotoInfo(QByteArray(info), names);
    return names;
}

ResultFiler::ResultFiler(const QString& saveFolder, const QString& subFolder, const QStringList& cameraFiles)
    : m_outputFolder(saveFolder + subFolder) {
    for (const QString& file : cameraFiles) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        if (!canonical.isEmpty()) m_cameraFiles.insert(canonical);
    }
}

QString ResultFiler::albumPath(const QString& album) const { return m_outputFolder + album + "/"; }

bool ResultFiler::isCameraFile(const QString& path) const {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && m_cameraFiles.contains(canonical);
}

bool ResultFiler::isReserved(const QString& path, bool shotFolder) const {
    if (m_filed.contains(cleanAbsolute(path))) return true;
    if (!shotFolder) return isCameraFile(path);
    for (int k = 1; k <= kOriginalsPerShot; ++k)
        if (isCameraFile(path + "/" + originalName(k))) return true;
    return false;
}

bool ResultFiler::fileStitched(const QString& workFolder, const PhotoNames& names) {
    MadeFolder album(albumPath(names.album));
    StagedCopy panorama(workFolder + "mosaic.jpg", album.path());
    if (!panorama.isReady()) return false;
    const parvex::ShotIdentity shot = shotOf(workFolder + "HE.jpg");
    for (int n = 1;; ++n) {
        const QString target = numberedName(album.path() + names.photo, n) + ".jpg";
        if (isReserved(target, false)) continue;
        const Claim claim = !nameInUse(target)        ? panorama.placeAt(target, false)
                            : holdsShot(target, shot) ? panorama.placeAt(target, true)
                                                      : Claim::InUse;
        if (claim == Claim::InUse) continue;
        if (claim == Claim::Failed) return false;
        m_filed.insert(cleanAbsolute(target));
        album.keep();
        return true;
    }
}

bool ResultFiler::fileOriginals(const QString& workFolder, const PhotoNames& names) {
    rewriteOriginalsExif(workFolder);
    const parvex::ShotIdentity shot = shotOf(workFolder + "HE.jpg");
    MadeFolder album(albumPath(names.album));
    StagedOriginals pictures(workFolder, album.path());
    if (!pictures.isReady()) return false;
    for (int n = 1;; ++n) {
        const QString folder = numberedName(album.path() + names.photo, n);
        if (isReserved(folder, true)) continue;
        const Claim claim = !nameInUse(folder)              ? pictures.placeAsFolder(folder)
                            : folderHoldsShot(folder, shot) ? pictures.placeInto(folder)
                                                            : Claim::InUse;
        if (claim == Claim::InUse) continue;
        if (claim == Claim::Failed) return false;
        m_filed.insert(cleanAbsolute(folder));
        album.keep();
        return true;
    }
}
