#include "platform/graphics_probe.h"

bool GraphicsProbe::gpuDeviceFound()
{
    // Windows has no device file to look at: the helper asks OpenGL itself.
    return true;
}
