#pragma once
// File names that come from outside (a notice line, a server's list, a stored
// selection) may carry a path of either system's form; the player keeps only
// the name.

#include <QString>

namespace FileNames {

// The part after the last "/" or "\" (all of it when there is none).
QString lastComponent(const QString& text);

} // namespace FileNames
