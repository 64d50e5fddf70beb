/*
 * Looks for device nodes only; no driver is loaded and no device opened.
 */
#include "platform/graphics_devices.h"

#include <QDir>
#include <QFileInfo>

bool GraphicsDevices::gpuDeviceFound()
{
    if (QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
        return true;
    // Device nodes are neither regular files nor folders, so QDir lists them only with the System
    // filter.
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System).isEmpty();
}
