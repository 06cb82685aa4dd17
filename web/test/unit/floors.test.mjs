// The interface's modules kept to their floors, read from the import statements of public/: the
// ground (app/: the frame, its helpers) imports no area and nothing above; an area (pages/,
// chat/, rental/, account/, forum/, banners/, updates/) never imports the roof (roof/: the main
// module, the router, the home page); the vendored kit imports none of ours; and no module
// reaches itself through its imports.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, posix, relative } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const PUBLIC = join(dirname(fileURLToPath(import.meta.url)), '../../../public');

const FLOORS = { vendor: 0, ground: 1, area: 2, roof: 3 };

// The floor of each folder of public/ that holds modules. A module in a folder not named here
// stands on no floor, and is told as a fault: a new folder takes its floor here first.
const FOLDER_FLOORS = {
  vendor: 'vendor',
  app: 'ground',
  pages: 'area',
  chat: 'area',
  rental: 'area',
  account: 'area',
  forum: 'area',
  banners: 'area',
  updates: 'area',
  roof: 'roof',
};

// The floor of a module by its path under public/ ("app/frame.js"), or undefined.
function floorOf(path) {
  const top = path.includes('/') ? path.slice(0, path.indexOf('/')) : '';
  return Object.hasOwn(FOLDER_FLOORS, top) ? FOLDER_FLOORS[top] : undefined;
}

// What a module may import, by floor: the ground and the kit stand on their own floor and below;
// an area takes from the ground, the kit and other areas; the roof takes from anything.
const mayImport = {
  vendor: (to) => to === 'vendor',
  ground: (to) => FLOORS[to] <= FLOORS.ground,
  area: (to) => to !== 'roof',
  roof: () => true,
};

// Module specifiers named by the static imports and re-exports of a source text, and by dynamic
// imports of a literal name. Comments are left out first, so a word in them draws no arrow.
function specifiersOf(source) {
  const code = source.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = [];
  const patterns = [
    /^\s*(?:import|export)\s[^'"`;]*?\sfrom\s*(['"])([^'"]+)\1/gm,
    /^\s*import\s*(['"])([^'"]+)\1/gm,
    /\bimport\(\s*(['"])([^'"]+)\1\s*\)/g,
  ];
  for (const pattern of patterns) for (const m of code.matchAll(pattern)) found.push(m[2]);
  return found;
}

function modulesUnder(dir, base = dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...modulesUnder(path, base));
    else if (entry.name.endsWith('.js')) out.push(relative(base, path).split('\\').join('/'));
  }
  return out.sort();
}

// The import graph of public/: module -> the modules of public/ it imports (paths under public/).
function publicGraph() {
  const graph = new Map();
  for (const path of modulesUnder(PUBLIC)) {
    const targets = specifiersOf(readFileSync(join(PUBLIC, path), 'utf8'))
      .filter((s) => s.startsWith('.') || s.startsWith('/'))
      .map((s) => (s.startsWith('/') ? s.slice(1) : posix.normalize(posix.join(posix.dirname(path), s))));
    graph.set(path, [...new Set(targets)]);
  }
  return graph;
}

// What breaks the floors in a graph: imports of a module that is not there, imports a floor may
// not make, and the circles (one for each import that closes one, told as the path it closes).
function floorFaults(graph) {
  const faults = [];
  for (const [from, targets] of graph) {
    if (!floorOf(from)) faults.push(`${from} stands in a folder of no floor`);
    for (const to of targets) {
      if (!graph.has(to)) faults.push(`${from} imports ${to}, which is not there`);
      else if (floorOf(from) && floorOf(to) && !mayImport[floorOf(from)](floorOf(to))) faults.push(`${from} (${floorOf(from)}) imports ${to} (${floorOf(to)})`);
    }
  }
  const state = new Map(); // module -> 'open' while on the walk's path, 'done' after
  const path = [];
  const walk = (node) => {
    state.set(node, 'open');
    path.push(node);
    for (const next of graph.get(node) || []) {
      if (!graph.has(next)) continue;
      if (state.get(next) === 'open') faults.push(`circle: ${[...path.slice(path.indexOf(next)), next].join(' -> ')}`);
      else if (!state.has(next)) walk(next);
    }
    path.pop();
    state.set(node, 'done');
  };
  for (const node of graph.keys()) if (!state.has(node)) walk(node);
  return faults;
}

test('a small graph shows each kind of fault', () => {
  const graph = new Map([
    ['roof/app.js', ['app/frame.js', 'chat/desk.js']],
    ['app/frame.js', ['vendor/components.js', 'chat/desk.js']],
    ['chat/desk.js', ['roof/app.js', 'app/gone.js']],
    ['vendor/components.js', []],
    ['loose/module.js', ['app/frame.js']],
  ]);
  assert.deepEqual(floorFaults(graph), [
    'app/frame.js (ground) imports chat/desk.js (area)',
    'chat/desk.js (area) imports roof/app.js (roof)',
    'chat/desk.js imports app/gone.js, which is not there',
    'loose/module.js stands in a folder of no floor',
    'circle: roof/app.js -> app/frame.js -> chat/desk.js -> roof/app.js',
  ]);
});

test('imports are read from statements, not from comments or text', () => {
  const source = [
    "// import { x } from './commented.js';",
    "import {",
    "  a,",
    "  b,",
    "} from '../app/frame.js';",
    "import './pages/side-effect.js';",
    "export { c } from './re-export.js';",
    "const later = () => import('./later.js');",
    "const text = 'no import here from \"./not.js\"';",
  ].join('\n');
  assert.deepEqual(specifiersOf(source).sort(),
    ['../app/frame.js', './later.js', './pages/side-effect.js', './re-export.js']);
});

test('the modules of public/ keep to their floors and import in no circle', () => {
  const graph = publicGraph();
  // The three floors are there, so the rules above are not held of an empty tree.
  for (const floor of ['ground', 'area', 'roof']) {
    assert.ok([...graph.keys()].some((p) => floorOf(p) === floor), `no module on the ${floor} floor`);
  }
  assert.deepEqual(floorFaults(graph), []);
});
