// Linked into every program that links the test kit (see
// tests/support/CMakeLists.txt): gives it the kit's fonts without a line in
// the test itself, whichever way it makes its application (QTEST_MAIN,
// QTEST_GUILESS_MAIN or its own main).

#include <cstdlib>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>

#include "support/test_fonts.h"

namespace {

// Before main, so before anything has read a font: a program started by
// hand, not by CTest, runs under the kit's fontconfig too, and so do the
// processes it starts. A FONTCONFIG_FILE already set (CTest sets the same
// one) is kept.
[[maybe_unused]] const bool kFontconfigChosen = [] {
    ::setenv("FONTCONFIG_FILE", KRO_TEST_FONTCONFIG_FILE, 0);
    return true;
}();

// As the application starts: the named font files are registered with it,
// so the family exists whatever fontconfig the program ends up with. Only a
// GUI application has fonts.
void registerTestFonts()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (const QString& file : TestFonts::files()) {
        if (QFontDatabase::addApplicationFont(file) < 0)
            qFatal("test kit: cannot load the font file %s", qPrintable(file));
    }
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerTestFonts)
