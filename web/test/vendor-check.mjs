// Rebuilds the vendor bundles from the locked packages into a temporary folder and compares
// them, byte for byte, with the committed ones.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = mkdtempSync(path.join(os.tmpdir(), 'vendor-'));
let failed = false;
try {
  execFileSync(process.execPath, [path.join(web, 'tools', 'build-vendor.mjs'), out], { stdio: 'inherit' });
  for (const name of ['components.js', 'components.css', 'excel-worker.js']) {
    const built = readFileSync(path.join(out, name));
    const committed = readFileSync(path.join(web, '..', 'public', 'vendor', name));
    if (!built.equals(committed)) {
      console.error(`public/vendor/${name} differs from what the locked packages build ` +
        `(${committed.length} bytes committed, ${built.length} built): run node web/tools/build-vendor.mjs`);
      failed = true;
    }
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
