#pragma once
// The upload folder: where projects arrive by FTP and by download from a
// project server, and what the projects dialog lists as local projects.

#include <QCoroTask>
#include <QString>

class FtpUpload {
public:
    // The folder: ".kro-e-player/ftp_uploads" under USERPROFILE, else HOME,
    // else the system's temporary folder. Pure: nothing is created.
    static QString uploadPath();
    // The folder, created with every missing parent when needed. Throws
    // when it cannot be created.
    static QCoro::Task<QString> uploadDir();
};
