import QtQuick
import Vesko.Shell

// A spinning circular progress indicator in the accent colour.
Item {
    id: spinner
    width: 60
    height: 60
    property real stroke: 5

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.lineWidth = spinner.stroke;
            ctx.lineCap = "round";
            ctx.strokeStyle = Theme.accent;
            ctx.beginPath();
            const r = (width - spinner.stroke) / 2;
            ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5);
            ctx.stroke();
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.visible
        }
    }
}
