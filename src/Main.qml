import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import KroE

// The window: its navigation stack, the splash over everything during the
// first seconds, and the dialogs. The shell (PlayerApp) decides what is
// shown and when; this file carries it out. Every text comes from the
// shell's models, which take it from the translation table.
ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: PlayerApp.windowTitle
    color: "#1A1D24"
    Material.theme: Material.Dark
    Material.primary: "#3D8BFF"
    Material.accent: "#3D8BFF"
    Material.background: "#1A1D24"
    // The player's own screens and dialogs are drawn at the interface scale.
    font.pixelSize: Ui.fontBody

    StackView {
        id: stack
        objectName: "navigation"
        anchors.fill: parent
        initialItem: bootScreen
    }

    Component {
        id: bootScreen
        KioskBootScreen {
            booting: PlayerApp.booting
            kioskActive: PlayerApp.kioskActive
            onKioskHoldCompleted: kioskExitDialog.open()
        }
    }

    Component {
        id: runningScreen
        EmulatorScreen {
            objectName: "runningScreen"
            onSwitchProjectRequested: PlayerApp.requestSwitchProject()
        }
    }

    Component {
        id: startPage
        PlayerStartScreen {
            id: page
            onNoticeRequested: (text) => window.showNotice(text)
            onExitKioskRequested: kioskExitDialog.open()
            // A choice closes the page; it stays only as the last route.
            Connections {
                target: page.screenState
                function onClosed() {
                    if (stack.currentItem === page && stack.depth > 1)
                        stack.pop(StackView.Immediate)
                }
            }
        }
    }

    Component {
        id: startOverlay
        PlayerStartOverlay {
            onNoticeRequested: (text) => window.showNotice(text)
            onExitKioskRequested: kioskExitDialog.open()
            onClosed: destroy()
        }
    }

    Component {
        id: loadingPage
        ProjectLoadingView {}
    }

    Component {
        id: alertDialog
        PanelDialog {
            id: alertView
            required property var alert
            objectName: "alertDialog"
            width: Math.min(480 * Ui.scale, window.width - 48 * Ui.scale)
            closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
            title: alert.title
            // The text scrolls when it is longer than the window holds.
            contentItem: Flickable {
                implicitHeight: alertText.implicitHeight
                contentHeight: alertText.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Label {
                    id: alertText
                    objectName: "alertText"
                    width: parent.width
                    text: alertView.alert.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
            Timer {
                interval: Math.max(1, alertView.alert.autoCloseMs)
                running: alertView.opened && alertView.alert.autoCloseMs > 0
                onTriggered: alertView.close()
            }
            footer: DialogFooter {
                PanelButton {
                    objectName: "alertButton"
                    text: alertView.alert.buttonText
                    onClicked: alertView.close()
                }
            }
            onClosed: {
                alert.close()
                destroy()
            }
        }
    }

    // The way out of kiosk mode after boot: a 20-second hold on the corner,
    // over everything, watching touches without taking them.
    KioskExitHoldLayer {
        objectName: "kioskExitCorner"
        fullWindow: false
        visible: PlayerApp.kioskActive && !PlayerApp.booting
        onHoldCompleted: kioskExitDialog.open()
    }

    KioskExitDialog {
        id: kioskExitDialog
    }

    PlayerSplashOverlay {
        anchors.fill: parent
        visible: PlayerApp.splashVisible
        headline: PlayerApp.headline
        hint: PlayerApp.splashHint
        onTapped: PlayerApp.splashTap()
    }

    // The on-screen keyboard, on panels that were given one at start. Its
    // QML is loaded with the first text field that takes the focus, not at
    // start: most projects never ask for text.
    Loader {
        id: keyboardLoader
        property bool needed: false
        active: PlayerApp.onScreenKeyboard && needed
        source: "qrc:/qt/qml/KroE/OnScreenKeyboard.qml"
        // The field that brought it in has the focus already.
        onLoaded: Qt.inputMethod.show()
        Connections {
            target: window
            enabled: PlayerApp.onScreenKeyboard && !keyboardLoader.needed
            function onActiveFocusItemChanged() {
                // Text fields, and the controls that hold one, take input
                // method hints.
                const item = window.activeFocusItem
                if (item && item.inputMethodHints !== undefined)
                    keyboardLoader.needed = true
            }
        }
    }

    // Short notices at the bottom, above whatever is shown.
    ToolTip {
        id: notice
        objectName: "notice"
        parent: Overlay.overlay
        x: (parent.width - width) / 2
        y: parent.height - height - 32 * Ui.scale
        font.pixelSize: Ui.fontBody
        timeout: 4000
    }
    function showNotice(text) {
        notice.text = text
        notice.open()
    }

    Connections {
        target: PlayerApp

        function onStartScreenRequested(screen, presentation) {
            if (presentation === PlayerApp.Overlay)
                startOverlay.createObject(window, { screenState: screen }).open()
            else if (presentation === PlayerApp.PushPage)
                stack.push(startPage, { screenState: screen }, StackView.Immediate)
            else
                stack.replace(stack.currentItem, startPage, { screenState: screen }, StackView.Immediate)
        }

        function onLoadingDialogRequested(dialog) {
            stack.push(loadingPage, { dialog: dialog }, StackView.Immediate)
        }

        // The dialog's route goes when it is on top; one that something was
        // pushed over goes with the routes above the first when the running
        // screen comes.
        function onLoadingDialogDone(dialog) {
            if (stack.currentItem && stack.currentItem.dialog === dialog && stack.depth > 1)
                stack.pop(StackView.Immediate)
        }

        // The running screen goes right above the first route; what lay
        // between (an earlier running screen, dialogs, a start page) goes.
        function onRunningScreenRequested(project) {
            stack.pop(null, StackView.Immediate)
            stack.push(runningScreen, { project: project }, StackView.Immediate)
        }

        function onAlertRequested(alert) {
            alertDialog.createObject(window, { alert: alert }).open()
        }

        function onNoticeRequested(text) {
            window.showNotice(text)
        }
    }
}
