#include "common/log.h"

Q_LOGGING_CATEGORY(lcShell, "kro-e.shell")
Q_LOGGING_CATEGORY(lcVideo, "kro-e.video")
