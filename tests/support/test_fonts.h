#pragma once
// The fonts every test draws text with. The kit names the files (DejaVu Sans
// regular and bold, from fonts-dejavu-core) and copies them into the build
// folder beside a fontconfig of its own that lists only them and sends every
// family name there; CTest runs each test under that fontconfig and the kit
// registers the files with every GUI application (kit_startup.cpp), so the
// fonts a machine has, or lacks, change no pixel.

#include <QString>
#include <QStringList>

namespace TestFonts {

// The family every family name, generic or not, resolves to in the tests.
QString family();

// The kit's font files, in the build folder.
QStringList files();

// The kit's fontconfig file.
QString fontconfigFile();

} // namespace TestFonts
