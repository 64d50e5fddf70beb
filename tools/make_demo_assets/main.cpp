// make_demo_assets FOLDER
//
// Writes the demo project's pictures into FOLDER/images and FOLDER/icons,
// ready to be packed next to project.json. The build runs it for every
// demo bundle, so the pictures are never kept in the repository.

#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "pictures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_assets FOLDER\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const DemoPictures::Picture& picture : DemoPictures::all()) {
        const QString target = root.filePath(picture.path);
        if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
            std::fprintf(stderr, "make_demo_assets: cannot create the folder of %s\n", qPrintable(target));
            return 1;
        }
        if (!DemoPictures::render(picture).save(target, "PNG")) {
            std::fprintf(stderr, "make_demo_assets: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
