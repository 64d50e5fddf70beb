#include "platform/graphics_probe.h"

#include <QDir>
#include <QFileInfo>

bool GraphicsProbe::gpuDeviceFound()
{
    // Mesa's hardware drivers draw through a DRM node; NVIDIA's own driver
    // through its control device. Without either, OpenGL here can only be
    // a software rasteriser.
    if (QFileInfo::exists(QStringLiteral("/dev/nvidiactl")))
        return true;
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("card*"), QStringLiteral("renderD*")}, QDir::System).isEmpty();
}
