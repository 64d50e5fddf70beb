import QtQuick
import KroE

// The dialogs' few line icons, drawn here so that they look the same with
// any fonts: "selected" (a check mark in a filled circle), "file" (an
// archive box), "cloud", "close" (a cross), "hide" (a chevron down, the
// on-screen keyboard's hide key), "eye" and "eyeOff" (show and hide a
// password), "delete" (a bin), "folder", "up" (an arrow up, the parent
// folder).
Canvas {
    id: icon

    property string kind: "file"
    property color color: "white"
    property real size: 20 * Ui.scale

    implicitWidth: size
    implicitHeight: size
    onKindChanged: requestPaint()
    onColorChanged: requestPaint()
    onSizeChanged: requestPaint()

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
        } else if (kind === "hide") {
            ctx.beginPath()
            ctx.moveTo(s * 0.22, s * 0.38)
            ctx.lineTo(s * 0.5, s * 0.66)
            ctx.lineTo(s * 0.78, s * 0.38)
            ctx.stroke()
        } else if (kind === "eye" || kind === "eyeOff") {
            ctx.beginPath()
            ctx.moveTo(s * 0.08, s * 0.5)
            ctx.quadraticCurveTo(s * 0.5, s * 0.1, s * 0.92, s * 0.5)
            ctx.quadraticCurveTo(s * 0.5, s * 0.9, s * 0.08, s * 0.5)
            ctx.stroke()
            ctx.beginPath()
            ctx.arc(s * 0.5, s * 0.5, s * 0.13, 0, Math.PI * 2)
            ctx.fill()
            if (kind === "eyeOff") {
                ctx.beginPath()
                ctx.moveTo(s * 0.18, s * 0.85)
                ctx.lineTo(s * 0.82, s * 0.15)
                ctx.stroke()
            }
        } else if (kind === "delete") {
            ctx.beginPath()
            ctx.moveTo(s * 0.18, s * 0.26)
            ctx.lineTo(s * 0.82, s * 0.26)
            ctx.moveTo(s * 0.4, s * 0.26)
            ctx.lineTo(s * 0.42, s * 0.14)
            ctx.lineTo(s * 0.58, s * 0.14)
            ctx.lineTo(s * 0.6, s * 0.26)
            ctx.moveTo(s * 0.26, s * 0.26)
            ctx.lineTo(s * 0.3, s * 0.86)
            ctx.lineTo(s * 0.7, s * 0.86)
            ctx.lineTo(s * 0.74, s * 0.26)
            ctx.stroke()
        } else if (kind === "folder") {
            ctx.beginPath()
            ctx.moveTo(s * 0.1, s * 0.8)
            ctx.lineTo(s * 0.1, s * 0.22)
            ctx.lineTo(s * 0.38, s * 0.22)
            ctx.lineTo(s * 0.46, s * 0.32)
            ctx.lineTo(s * 0.9, s * 0.32)
            ctx.lineTo(s * 0.9, s * 0.8)
            ctx.closePath()
            ctx.stroke()
        } else if (kind === "up") {
            ctx.beginPath()
            ctx.moveTo(s * 0.5, s * 0.84)
            ctx.lineTo(s * 0.5, s * 0.18)
            ctx.moveTo(s * 0.24, s * 0.42)
            ctx.lineTo(s * 0.5, s * 0.16)
            ctx.lineTo(s * 0.76, s * 0.42)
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
