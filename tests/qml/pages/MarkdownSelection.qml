import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Orvanto

// One answer with a selection that runs from the middle of a paragraph through a list into a code
// block, as a drag leaves it, for a screenshot of how a selection across blocks looks.
ApplicationWindow {
    id: window

    property string fixture
    property int framesBeforeCapture: 10

    width: 900
    height: 620
    visible: true
    color: AppTheme.pageBackground
    title: "markdown selection"

    Material.theme: Material.Dark
    Material.primary: AppTheme.primary
    Material.accent: AppTheme.primary
    Material.background: AppTheme.pageBackground

    MarkdownView {
        id: answer

        x: 48
        y: 32
        width: 760
        text: "To bake bread you need only a few things and some patience.\n\n"
              + "- flour, water and salt\n- yeast or a sourdough starter\n- a hot oven\n\n"
              + "```python\ndef knead(dough, minutes=10):\n    for _ in range(minutes):\n"
              + "        dough.fold()\n    return dough\n```\n\n"
              + "| Step | Time |\n|---|---|\n| Rise | 2 h |\n| Bake | 40 min |\n\n"
              + "Let the loaf cool before you cut it."
        Component.onCompleted: Qt.callLater(() => {
            const texts = answer._selectableTexts()
            const code = texts.find(t => t.objectName === "codeText")
            answer._selectRange(texts, 0, 15,
                                texts.indexOf(code), code.text.indexOf("minutes):") + 8)
        })
    }
}
