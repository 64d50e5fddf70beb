/*
 * Writes the requested percentage to the debug log; no display setting is changed.
 */
#include "platform/display_brightness.h"

#include <QDebug>

#include "common/log.h"

void DisplayBrightness::apply(const std::string& percent)
{
    qCDebug(lcBrightness).noquote() << "[Brightness] requested" << QString::fromStdString(percent) << "%";
}
