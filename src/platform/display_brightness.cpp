#include "platform/display_brightness.h"

#include <QDebug>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrightness, "kro-e.brightness")

void DisplayBrightness::apply(const std::string& percent)
{
    qCDebug(lcBrightness).noquote() << "[Brightness] requested" << QString::fromStdString(percent) << "%";
}
