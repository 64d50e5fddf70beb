#pragma once
// The C++ types of the lower layers that QML uses, registered in the KroE
// module under the names QML knows them by. (Types of the shell itself carry
// their QML_ macros in their own headers.)

#include <QtQml/qjsengine.h>
#include <QtQml/qqmlregistration.h>

#include "screens/running/emulator_screen.h"
#include "screens/start/player_start_screen_state.h"
#include "services/project/opened_project.h"
#include "widgets/message_alert.h"
#include "widgets/project_loading_dialog.h"
#include "services/shell/kiosk_mode.h"
#include "widgets/kiosk_exit_hold.h"
#include "widgets/projects_dialog.h"
#include "widgets/server_connect_dialog.h"
#include "widgets/translated_texts.h"
#include "widgets/ui_scale.h"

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

// The models of the shell's screens and dialogs: the shell makes them, the
// views bind to them.
struct PlayerStartScreenStateForeign {
    Q_GADGET
    QML_FOREIGN(PlayerStartScreenState)
    QML_NAMED_ELEMENT(PlayerStartScreenState)
    QML_UNCREATABLE("The shell presents the start screen")
};

struct ProjectLoadingDialogForeign {
    Q_GADGET
    QML_FOREIGN(ProjectLoadingDialog)
    QML_NAMED_ELEMENT(ProjectLoadingDialog)
    QML_UNCREATABLE("The shell opens projects")
};

struct MessageAlertForeign {
    Q_GADGET
    QML_FOREIGN(MessageAlert)
    QML_NAMED_ELEMENT(MessageAlert)
    QML_UNCREATABLE("The shell shows alerts")
};

// The dialogs' models: each view makes its own.
struct ProjectsDialogStateForeign {
    Q_GADGET
    QML_FOREIGN(ProjectsDialogState)
    QML_NAMED_ELEMENT(ProjectsDialogState)
};

struct ServerConnectDialogStateForeign {
    Q_GADGET
    QML_FOREIGN(ServerConnectDialogState)
    QML_NAMED_ELEMENT(ServerConnectDialogState)
};

// The process-wide switch, the same object in every engine.
struct KioskModeForeign {
    Q_GADGET
    QML_FOREIGN(KioskMode)
    QML_NAMED_ELEMENT(KioskMode)
    QML_SINGLETON

public:
    static KioskMode* create(QQmlEngine*, QJSEngine*)
    {
        KioskMode* mode = &KioskMode::instance();
        QJSEngine::setObjectOwnership(mode, QJSEngine::CppOwnership);
        return mode;
    }
};

struct KioskExitHoldLayerForeign {
    Q_GADGET
    QML_FOREIGN(KioskExitHoldLayer)
    QML_NAMED_ELEMENT(KioskExitHoldLayer)
};

// Translated texts: Tr.tr("key").
struct TranslatedTextsForeign {
    Q_GADGET
    QML_FOREIGN(TranslatedTexts)
    QML_NAMED_ELEMENT(Tr)
    QML_SINGLETON
};

// The size of the player's own screens and dialogs: Ui.scale, Ui.touch.
struct UiScaleForeign {
    Q_GADGET
    QML_FOREIGN(UiScale)
    QML_NAMED_ELEMENT(Ui)
    QML_SINGLETON

public:
    static UiScale* create(QQmlEngine*, QJSEngine*)
    {
        UiScale* scale = &UiScale::instance();
        QJSEngine::setObjectOwnership(scale, QJSEngine::CppOwnership);
        return scale;
    }
};
