// Writes the colour roles of the app's dark Material 3 scheme into AppTheme.qml.
//
// The scheme is the tonal-spot dynamic scheme (the Material 3 default) generated from the seed
// colour in the HCT colour space by Google's reference implementation, so the app's colours are
// exactly what any other Material 3 toolkit derives from the same seed.
//
//   npm ci && node generate.mjs            rewrite the generated block of AppTheme.qml
//   node generate.mjs --check              exit 1 when AppTheme.qml is out of date
//   node generate.mjs --print              print the roles only
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    Hct,
    MaterialDynamicColors,
    SchemeTonalSpot,
    hexFromArgb,
} from '@material/material-color-utilities';

const SEED = 0xff3f51b5;
const here = dirname(fileURLToPath(import.meta.url));
const target = resolve(here, '../../src/presentation/theme/AppTheme.qml');
const BEGIN = '    // BEGIN GENERATED SCHEME';
const END = '    // END GENERATED SCHEME';

const ROLES = [
    'primary', 'onPrimary', 'primaryContainer', 'onPrimaryContainer', 'inversePrimary',
    'secondary', 'onSecondary', 'secondaryContainer', 'onSecondaryContainer',
    'tertiary', 'onTertiary', 'tertiaryContainer', 'onTertiaryContainer',
    'error', 'onError', 'errorContainer', 'onErrorContainer',
    'background', 'onBackground',
    'surface', 'onSurface', 'surfaceVariant', 'onSurfaceVariant',
    'surfaceDim', 'surfaceBright',
    'surfaceContainerLowest', 'surfaceContainerLow', 'surfaceContainer',
    'surfaceContainerHigh', 'surfaceContainerHighest',
    'inverseSurface', 'inverseOnSurface',
    'outline', 'outlineVariant', 'shadow', 'scrim', 'surfaceTint',
];

const scheme = new SchemeTonalSpot(Hct.fromInt(SEED), /* isDark */ true, /* contrast */ 0.0, '2021');
const roles = ROLES.map((name) => [name, hexFromArgb(MaterialDynamicColors[name].getArgb(scheme)).toUpperCase()]);

// QML 6.4 reads the initialiser of a property named "on" + capital as a signal handler, so those
// roles hold their value under another name and are offered through an alias.
function declare(name, hex) {
    if (!/^on[A-Z]/.test(name))
        return [`    readonly property color ${name}: "${hex}"`];
    const inner = `role${name[0].toUpperCase()}${name.slice(1)}`;
    return [
        `    readonly property color ${inner}: "${hex}"`,
        `    readonly property alias ${name}: theme.${inner}`,
    ];
}

const seedHex = hexFromArgb(SEED).toUpperCase();
const lines = [
    BEGIN,
    `    // Written by tools/theme/generate.mjs from the seed ${seedHex} (tonal spot, dark); do not edit.`,
    `    readonly property color seed: "${seedHex}"`,
    ...roles.flatMap(([name, hex]) => declare(name, hex)),
    END,
];
const block = lines.join('\n');

const args = process.argv.slice(2);
if (args.includes('--print')) {
    for (const [name, hex] of roles) console.log(`${name.padEnd(24)} ${hex}`);
    process.exit(0);
}

const current = readFileSync(target, 'utf8');
const from = current.indexOf(BEGIN);
const to = current.indexOf(END);
if (from < 0 || to < from) {
    console.error(`${target}: the generated block markers are missing`);
    process.exit(2);
}
const next = current.slice(0, from) + block + current.slice(to + END.length);
if (args.includes('--check')) {
    if (next !== current) {
        console.error(`${target} is out of date; run node tools/theme/generate.mjs`);
        process.exit(1);
    }
    console.log('AppTheme.qml matches the generated scheme');
    process.exit(0);
}
writeFileSync(target, next);
console.log(`wrote ${roles.length} colour roles to ${target}`);
