// Builds the committed vendor bundles from the locked packages:
//   public/vendor/components.js   the kit elements, their zh-cn strings and our adapter, one ES
//                                 module with no bare import (the page policy allows no import
//                                 map); public/app/html.js stays a module of its own, shared
//                                 with the pages
//   public/vendor/components.css  the kit's styles
//   public/vendor/excel-worker.js the device sheet reader's worker: our reader's rules with the
//                                 parts of SheetJS it uses, one module worker
// Usage: node tools/build-vendor.mjs [output folder]   (default: ../public/vendor)
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] || path.join(web, '..', 'public', 'vendor'));
const htmlModule = path.join(web, '..', 'public', 'app', 'html.js');

// The bundle refers to html.js by its place beside vendor/ in the served tree.
const shareHtmlModule = {
  name: 'share-html-module',
  setup(build) {
    build.onResolve({ filter: /html\.js$/ }, (args) => {
      const resolved = path.resolve(args.resolveDir, args.path);
      if (resolved !== htmlModule) return undefined;
      return { path: '../app/html.js', external: true };
    });
  },
};

const common = {
  bundle: true,
  minify: true,
  legalComments: 'eof',
  logLevel: 'warning',
  absWorkingDir: web,
};

// One ES module for the browser from web/src/`name`.
const moduleBundle = (name, extra = {}) => esbuild.build({
  ...common,
  entryPoints: [path.join(web, 'src', name)],
  outfile: path.join(out, name),
  format: 'esm',
  platform: 'browser',
  target: 'es2022',
  ...extra,
});

mkdirSync(out, { recursive: true });
await moduleBundle('components.js', { plugins: [shareHtmlModule] });
await esbuild.build({
  ...common,
  entryPoints: [path.join(web, 'src', 'components.css')],
  outfile: path.join(out, 'components.css'),
});
await moduleBundle('excel-worker.js');
