/*
 * Answers yes unconditionally, leaving the decision to the OpenGL query.
 */
#include "platform/graphics_devices.h"

bool GraphicsDevices::gpuDeviceFound() { return true; }
