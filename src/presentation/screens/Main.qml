import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window

    x: 10
    y: 10
    width: 1280
    height: 720
    visible: true
    title: "orvanto"
    color: "#0F0F0F"

    Material.theme: Material.Dark
}
