pragma Singleton
import QtQuick

// The one visual theme of the app: Material 3, dark only. The colour roles come from the seed
// colour through tools/theme/generate.mjs; everything else (type scale, spacing, shapes, motion)
// is kept here by hand. Screens read tokens from here instead of spelling colours or sizes.
QtObject {
    id: theme

    // BEGIN GENERATED SCHEME
    // Written by tools/theme/generate.mjs from the seed #3F51B5 (tonal spot, dark); do not edit.
    readonly property color seed: "#3F51B5"
    readonly property color primary: "#BAC3FF"
    readonly property color roleOnPrimary: "#222C61"
    readonly property alias onPrimary: theme.roleOnPrimary
    readonly property color primaryContainer: "#394379"
    readonly property color roleOnPrimaryContainer: "#DEE0FF"
    readonly property alias onPrimaryContainer: theme.roleOnPrimaryContainer
    readonly property color inversePrimary: "#515B92"
    readonly property color secondary: "#C3C5DD"
    readonly property color roleOnSecondary: "#2D2F42"
    readonly property alias onSecondary: theme.roleOnSecondary
    readonly property color secondaryContainer: "#434659"
    readonly property color roleOnSecondaryContainer: "#E0E1F9"
    readonly property alias onSecondaryContainer: theme.roleOnSecondaryContainer
    readonly property color tertiary: "#E6BAD7"
    readonly property color roleOnTertiary: "#44263D"
    readonly property alias onTertiary: theme.roleOnTertiary
    readonly property color tertiaryContainer: "#5D3C55"
    readonly property color roleOnTertiaryContainer: "#FFD7F1"
    readonly property alias onTertiaryContainer: theme.roleOnTertiaryContainer
    readonly property color error: "#FFB4AB"
    readonly property color roleOnError: "#690005"
    readonly property alias onError: theme.roleOnError
    readonly property color errorContainer: "#93000A"
    readonly property color roleOnErrorContainer: "#FFDAD6"
    readonly property alias onErrorContainer: theme.roleOnErrorContainer
    readonly property color background: "#121318"
    readonly property color roleOnBackground: "#E4E1E9"
    readonly property alias onBackground: theme.roleOnBackground
    readonly property color surface: "#121318"
    readonly property color roleOnSurface: "#E4E1E9"
    readonly property alias onSurface: theme.roleOnSurface
    readonly property color surfaceVariant: "#46464F"
    readonly property color roleOnSurfaceVariant: "#C7C5D0"
    readonly property alias onSurfaceVariant: theme.roleOnSurfaceVariant
    readonly property color surfaceDim: "#121318"
    readonly property color surfaceBright: "#39393F"
    readonly property color surfaceContainerLowest: "#0D0E13"
    readonly property color surfaceContainerLow: "#1B1B21"
    readonly property color surfaceContainer: "#1F1F25"
    readonly property color surfaceContainerHigh: "#29292F"
    readonly property color surfaceContainerHighest: "#34343A"
    readonly property color inverseSurface: "#E4E1E9"
    readonly property color inverseOnSurface: "#303036"
    readonly property color outline: "#90909A"
    readonly property color outlineVariant: "#46464F"
    readonly property color shadow: "#000000"
    readonly property color scrim: "#000000"
    readonly property color surfaceTint: "#BAC3FF"
    // END GENERATED SCHEME

    // Colours of our own beside the generated roles.
    readonly property color pageBackground: "#0F0F0F"
    readonly property color accent: "#C5A059"
    readonly property color codeBackground: "#16161B"
    readonly property color codeHeader: "#1E1E24"
    readonly property color link: primary
    readonly property color hover: Qt.rgba(onSurface.r, onSurface.g, onSurface.b, 0.08)
    readonly property color pressed: Qt.rgba(onSurface.r, onSurface.g, onSurface.b, 0.12)
    readonly property color focusRing: primary
    readonly property color userAvatar: "#1E88E5"
    readonly property color assistantAvatar: "#00897B"
    // Close to a limit: the chat's near-limit banner's orange, lightened for text and bars on the
    // dark surface.
    readonly property color warning: "#FFB74D"

    // Type: every style in Inter, sizes and weights of the Material 3 type scale (pixels).
    readonly property string fontFamily: "Inter"
    // Code in the monospace face each system ships: Windows has Consolas, not DejaVu.
    readonly property string monoFontFamily: Qt.platform.os === "windows" ? "Consolas" : "DejaVu Sans Mono"
    readonly property string iconFontFamily: "Material Icons"

    readonly property font displayLarge: Qt.font({ family: fontFamily, pixelSize: 57, weight: Font.Normal, letterSpacing: -0.25 })
    readonly property font displayMedium: Qt.font({ family: fontFamily, pixelSize: 45, weight: Font.Normal })
    readonly property font displaySmall: Qt.font({ family: fontFamily, pixelSize: 36, weight: Font.Normal })
    readonly property font headlineLarge: Qt.font({ family: fontFamily, pixelSize: 32, weight: Font.Normal })
    readonly property font headlineMedium: Qt.font({ family: fontFamily, pixelSize: 28, weight: Font.Normal })
    readonly property font headlineSmall: Qt.font({ family: fontFamily, pixelSize: 24, weight: Font.Normal })
    readonly property font titleLarge: Qt.font({ family: fontFamily, pixelSize: 22, weight: Font.Normal })
    readonly property font titleMedium: Qt.font({ family: fontFamily, pixelSize: 16, weight: Font.Medium, letterSpacing: 0.15 })
    readonly property font titleSmall: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Medium, letterSpacing: 0.1 })
    readonly property font bodyLarge: Qt.font({ family: fontFamily, pixelSize: 16, weight: Font.Normal, letterSpacing: 0.5 })
    readonly property font bodyMedium: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Normal, letterSpacing: 0.25 })
    readonly property font bodySmall: Qt.font({ family: fontFamily, pixelSize: 12, weight: Font.Normal, letterSpacing: 0.4 })
    readonly property font labelLarge: Qt.font({ family: fontFamily, pixelSize: 14, weight: Font.Medium, letterSpacing: 0.1 })
    readonly property font labelMedium: Qt.font({ family: fontFamily, pixelSize: 12, weight: Font.Medium, letterSpacing: 0.5 })
    readonly property font labelSmall: Qt.font({ family: fontFamily, pixelSize: 11, weight: Font.Medium, letterSpacing: 0.5 })
    readonly property font code: Qt.font({ family: monoFontFamily, pixelSize: 13 })

    // Spacing on a 4-pixel grid.
    readonly property int spacingXxs: 2
    readonly property int spacingXs: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXl: 24
    readonly property int spacingXxl: 32
    // The widest a line of chat text runs: longer lines are hard to follow back to their start.
    readonly property int readingWidth: 860

    // Corner radii of the Material 3 shape scale.
    readonly property int radiusXs: 4
    readonly property int radiusS: 8
    readonly property int radiusM: 12
    readonly property int radiusL: 16
    readonly property int radiusXl: 28

    // Motion.
    readonly property int animationDuration: 200
    readonly property int splashFadeDuration: 1500
    readonly property int splashDelay: 3000
    // Milliseconds between two frames of the splash's fade and ring.
    readonly property int splashFrameInterval: 33
}
