#pragma once
// Whether the machine has a graphics device that OpenGL could draw on in
// hardware: on Linux a DRM node in /dev/dri (Mesa's hardware drivers) or
// NVIDIA's control device. Without one, OpenGL there can only be a software
// rasteriser, and there is nothing to ask. Windows has no device file to
// look at: it always answers yes, and OpenGL itself is asked.

namespace GraphicsDevices {

bool gpuDeviceFound();

} // namespace GraphicsDevices
