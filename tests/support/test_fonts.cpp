/*
 * Returns the font family and paths that the build defines as macros, and reads the font folder
 * anew on each call, sorted by name.
 */
#include "support/test_fonts.h"

#include <QDir>

QString TestFonts::family()
{
    return QStringLiteral(KRO_TEST_FONT_FAMILY);
}

QStringList TestFonts::files()
{
    // CMake keeps exactly the named files in this folder.
    const QDir dir(QStringLiteral(KRO_TEST_FONT_DIR));
    QStringList out;
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        out.append(dir.filePath(name));
    return out;
}

QString TestFonts::fontconfigFile()
{
    return QStringLiteral(KRO_TEST_FONTCONFIG_FILE);
}
