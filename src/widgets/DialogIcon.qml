import QtQuick

// The dialogs' few line icons, drawn here so that they look the same with
// any fonts: "selected" (a check mark in a filled circle), "file" (an
// archive box), "cloud" and "close" (a cross).
Canvas {
    id: icon

    property string kind: "file"
    property color color: "white"
    property real size: 20

    implicitWidth: size
    implicitHeight: size
    onKindChanged: requestPaint()
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const s = Math.min(width, height)
        ctx.reset()
        ctx.strokeStyle = icon.color
        ctx.fillStyle = icon.color
        ctx.lineWidth = Math.max(1.5, s / 12)
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        if (kind === "selected") {
            ctx.beginPath()
            ctx.arc(s / 2, s / 2, s * 0.46, 0, Math.PI * 2)
            ctx.fill()
            ctx.strokeStyle = "#1A1D24"
            ctx.lineWidth = Math.max(2, s / 9)
            ctx.beginPath()
            ctx.moveTo(s * 0.28, s * 0.52)
            ctx.lineTo(s * 0.44, s * 0.67)
            ctx.lineTo(s * 0.73, s * 0.36)
            ctx.stroke()
        } else if (kind === "file") {
            ctx.strokeRect(s * 0.12, s * 0.18, s * 0.76, s * 0.2)
            ctx.strokeRect(s * 0.18, s * 0.38, s * 0.64, s * 0.46)
            ctx.beginPath()
            ctx.moveTo(s * 0.4, s * 0.52)
            ctx.lineTo(s * 0.6, s * 0.52)
            ctx.stroke()
        } else if (kind === "cloud") {
            ctx.beginPath()
            ctx.moveTo(s * 0.28, s * 0.76)
            ctx.arc(s * 0.28, s * 0.58, s * 0.18, Math.PI / 2, Math.PI * 1.5)
            ctx.arc(s * 0.5, s * 0.42, s * 0.22, Math.PI * 1.1, Math.PI * 1.9)
            ctx.arc(s * 0.74, s * 0.6, s * 0.16, Math.PI * 1.5, Math.PI / 2)
            ctx.closePath()
            ctx.stroke()
        } else if (kind === "close") {
            ctx.beginPath()
            ctx.moveTo(s * 0.25, s * 0.25)
            ctx.lineTo(s * 0.75, s * 0.75)
            ctx.moveTo(s * 0.75, s * 0.25)
            ctx.lineTo(s * 0.25, s * 0.75)
            ctx.stroke()
        }
    }
}
