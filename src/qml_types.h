#pragma once
// The C++ types of the lower layers that QML uses, registered in the KroE
// module under the names QML knows them by. (Types of the shell itself carry
// their QML_ macros in their own headers.)

#include <QtQml/qqmlregistration.h>

#include "screens/running/emulator_screen.h"
#include "services/project/opened_project.h"

struct EmulatorScreenForeign {
    Q_GADGET
    QML_FOREIGN(EmulatorScreen)
    QML_NAMED_ELEMENT(EmulatorScreen)
};

struct OpenedProjectForeign {
    Q_GADGET
    QML_FOREIGN(OpenedProject)
    QML_NAMED_ELEMENT(OpenedProject)
    QML_UNCREATABLE("The shell opens projects")
};
