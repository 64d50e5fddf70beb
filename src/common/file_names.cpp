/*
 * Cuts a path after its rightmost separator, whichever kind that is.
 */
#include "common/file_names.h"

#include <algorithm>

namespace FileNames {

QString lastComponent(const QString& text)
{
    const qsizetype cut = std::max(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    // Text ending in a separator gives an empty string.
    return cut < 0 ? text : text.mid(cut + 1);
}

} // namespace FileNames
