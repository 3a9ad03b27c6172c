// Where the results of one camera file go: the album and photo names from
// the file's photo information, made safe as folder and file names, and the
// filing of a panorama or of a shot's lens pictures under the save folder.
#ifndef PARVEX_OUTPUTFILING_H
#define PARVEX_OUTPUTFILING_H

#include <QSet>
#include <QString>
#include <QStringList>

inline constexpr const char* kDefaultAlbumName = "Uncategorized pictures";
inline constexpr const char* kStitchedSubFolder = "/Stitched pictures/";
inline constexpr const char* kOriginalsSubFolder = "/Original pictures/";

// The album folder and the photo name of one camera file.
struct PhotoNames {
    QString album;
    QString photo;
};

// The name with each of / \ : * " ? < > | replaced by "_".
QString getRegularName(const QString& name);

// getRegularName, control characters replaced by "_" too, trimmed and cut
// to a length every file system takes; empty when the result cannot name a
// folder or file of its own (empty, "." or "..").
QString safeName(const QString& name);

// The camera file's name without its folder and without the text from its
// last "." on.
QString photoBaseName(const QString& cameraFile);

// Names from the photo information text of a camera file's maker note
// ({"_photoInfo": Base64 of {"album": .., "photo": ..}}): a safe album or
// photo name replaces the one in `names`; anything else leaves it.
void applyPhotoInfo(const QByteArray& photoInfo, PhotoNames& names);

// The names of one camera file: the default album and the file's base name,
// then the photo information of heFile (the file's copy in its work folder).
PhotoNames photoNamesOf(const QString& heFile, const QString& cameraFile);

// Files the results of one job under saveFolder + subFolder. A result
// replaces what is filed under its name only when that comes from the same
// shot (same capture time and camera, see parvex::isSameShot), which is a
// shot stitched or extracted again; a different shot, one of the job's
// camera files or a result of the same job keeps its name, and the result
// takes the first free one of "<name> (2)", "<name> (3)" ... Files are
// written whole before they get their names (the four lens pictures of a
// shot all four before any), and a new name is taken in one step, so two
// program instances filing the same name at once keep both results, and a
// full disk leaves neither a partial result nor a folder made for it.
class ResultFiler {
public:
    ResultFiler(const QString& saveFolder, const QString& subFolder, const QStringList& cameraFiles);

    // Files workFolder + "mosaic.jpg" as <album>/<photo>.jpg. True when the
    // panorama is in place.
    bool fileStitched(const QString& workFolder, const PhotoNames& names);

    // Rewrites the EXIF of workFolder + "IMG_1.jpg" .. "IMG_4.jpg" from the
    // camera file and files them in <album>/<photo>/. True when all four are
    // in place; false when they are not, and then none is.
    bool fileOriginals(const QString& workFolder, const PhotoNames& names);

private:
    // saveFolder + subFolder + album + "/".
    QString albumPath(const QString& album) const;
    // True when the panorama path, or the lens-picture folder path, is a
    // result of this job or holds one of the job's camera files.
    bool isReserved(const QString& path, bool shotFolder) const;
    bool isCameraFile(const QString& path) const;

    QString m_outputFolder;
    QSet<QString> m_cameraFiles;  // canonical paths
    QSet<QString> m_filed;        // clean absolute paths
};

#endif
