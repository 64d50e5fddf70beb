#pragma once
// The upload folder: where projects arrive by FTP and by download from a
// project server, and what the projects dialog lists as local projects.
//
// An FTP upload is written beside its target under a hidden name of its
// own (".<name>.part-<12 hex digits>") and takes the target's name only
// when the transfer has ended well: a broken upload never touches the file
// it was meant to replace, and the running project stays as it was.

#include <memory>

#include <QCoroTask>
#include <QString>

class QFile;

class FtpUpload {
public:
    // The folder: ".kro-e-player/ftp_uploads" under USERPROFILE, else HOME,
    // else the system's temporary folder. Pure: nothing is created.
    static QString uploadPath();
    // The folder, created with every missing parent when needed. Throws
    // when it cannot be created.
    static QCoro::Task<QString> uploadDir();

    // Whether a file name (no folder) is that of an upload in progress.
    static bool isPartName(const QString& fileName);
    // Removes the part files under `folder` (and its subfolders) that a
    // crash or power cut left behind; only names of that pattern, never
    // through a link. Returns how many went.
    static int removeLeftoverParts(const QString& folder);
};

// One upload on its way to `target`: the bytes go to a new part file, first
// the `keep` bytes of the target as it is (APPE, REST+STOR), then what the
// client sends; commit() puts it in the target's place in one rename.
// Destroyed without commit(), the part file is removed.
class FtpUploadFile {
public:
    // A write or commit that failed for want of room (full disk, quota,
    // file-size limit) rather than for another reason.
    enum class Failure { None, NoSpace, Other };

    explicit FtpUploadFile(QString target);
    ~FtpUploadFile();
    FtpUploadFile(const FtpUploadFile&) = delete;
    FtpUploadFile& operator=(const FtpUploadFile&) = delete;

    // Creates the part file; `keep` bytes of the target are to be copied
    // first (the target must be that long). False with errorString() set.
    bool open(qint64 keep);
    // Copies the next piece of the kept part; true while more is to come.
    // Check failure() after.
    bool copyKept(qint64 maxBytes);
    bool keptCopied() const { return _kept == _keep; }
    bool write(const char* data, qint64 size);
    // Closes the part file and renames it over the target.
    bool commit();
    // Closes and removes the part file (nothing happens to the target).
    void discard();

    Failure failure() const { return _failure; }
    const QString& errorString() const { return _error; }
    const QString& target() const { return _target; }
    const QString& partPath() const { return _partPath; }

private:
    void _fail(const QString& what, int error);

    QString _target;
    QString _partPath;
    std::unique_ptr<QFile> _part;
    std::unique_ptr<QFile> _source; // the target, while its kept part is copied
    qint64 _keep = 0;
    qint64 _kept = 0;
    Failure _failure = Failure::None;
    QString _error;
};
