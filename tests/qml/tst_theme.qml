import QtQuick
import QtTest
import Orvanto

// The theme's colours are the reference implementation's dark scheme for the seed (written by
// tools/theme/generate.mjs); the ones below are spot checks that the singleton loads and reads
// them as colours, "on..." roles included.
TestCase {
    name: "Theme"

    function test_schemeRoles_data() {
        return [
            { tag: "primary", value: AppTheme.primary, expected: "#bac3ff" },
            { tag: "onPrimary", value: AppTheme.onPrimary, expected: "#222c61" },
            { tag: "primaryContainer", value: AppTheme.primaryContainer, expected: "#394379" },
            { tag: "secondary", value: AppTheme.secondary, expected: "#c3c5dd" },
            { tag: "tertiary", value: AppTheme.tertiary, expected: "#e6bad7" },
            { tag: "error", value: AppTheme.error, expected: "#ffb4ab" },
            { tag: "surface", value: AppTheme.surface, expected: "#121318" },
            { tag: "onSurface", value: AppTheme.onSurface, expected: "#e4e1e9" },
            { tag: "onSurfaceVariant", value: AppTheme.onSurfaceVariant, expected: "#c7c5d0" },
            { tag: "surfaceContainer", value: AppTheme.surfaceContainer, expected: "#1f1f25" },
            { tag: "outline", value: AppTheme.outline, expected: "#90909a" },
            { tag: "outlineVariant", value: AppTheme.outlineVariant, expected: "#46464f" },
            { tag: "page background", value: AppTheme.pageBackground, expected: "#0f0f0f" },
            { tag: "splash accent", value: AppTheme.accent, expected: "#c5a059" },
        ]
    }

    function test_schemeRoles(data) {
        compare(data.value.toString(), data.expected)
    }

    function test_typeScaleIsInter() {
        const styles = [AppTheme.displayLarge, AppTheme.headlineSmall, AppTheme.titleLarge,
                        AppTheme.titleMedium, AppTheme.bodyLarge, AppTheme.bodyMedium,
                        AppTheme.bodySmall, AppTheme.labelLarge, AppTheme.labelSmall]
        for (const style of styles)
            compare(style.family, "Inter")
        compare(AppTheme.bodyLarge.pixelSize, 16)
        compare(AppTheme.titleMedium.weight, Font.Medium)
        compare(AppTheme.animationDuration, 200)
    }
}
