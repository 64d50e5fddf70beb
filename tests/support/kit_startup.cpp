// Linked into every program that links the test kit (see
// tests/support/CMakeLists.txt): gives it the kit's fonts without a line in
// the test itself, whichever way it makes its application (QTEST_MAIN,
// QTEST_GUILESS_MAIN or its own main).

#include <cstdlib>
#include <filesystem>
#include <string>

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

// Before main too: a home of the program's own, so that what the player
// remembers (the last project, saved servers) and the folders it makes
// never touch the user's own, and no earlier run's leftovers reach a test.
// Processes the test starts inherit it. Removed when the program ends; a
// HOME that a test's own runner set up on purpose (KRO_TEST_KEEP_HOME) is
// kept.
struct PrivateHome {
    std::string path;
    PrivateHome()
    {
        if (std::getenv("KRO_TEST_KEEP_HOME"))
            return;
        std::string pattern = (std::filesystem::temp_directory_path() / "kro-test-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        path = pattern;
        ::setenv("HOME", path.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            ::unsetenv(name);
        ::setenv("KRO_TEST_KEEP_HOME", "1", 1);
    }
    ~PrivateHome()
    {
        if (path.empty())
            return;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};
[[maybe_unused]] const PrivateHome kPrivateHome;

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
