// The page's content security policy, and the script hashes the shell adds to it when it
// serves an HTML page. Run as a program it prints the header for a built page:
//   node config/policy.js dist/index.html

import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// The IPC origin is the plain-HTTP loopback form the web view uses on Windows.
export const directives = [
  "default-src 'self'",
  "img-src 'self' data: blob:",
  "style-src 'self' 'unsafe-inline'",
  "font-src 'self' data:",
  'connect-src ipc: http://ipc.localhost',
];

const sha256 = (bytes) => `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;

// The text of each inline script (a script element without src), exactly as written.
export function inlineScripts(html) {
  return [...html.matchAll(/<script(?![^>]*\bsrc=)[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
}

export function scriptFileHashes(distDir) {
  const assets = join(distDir, 'assets');
  return readdirSync(assets)
    .filter((name) => name.endsWith('.js'))
    .sort()
    .map((name) => sha256(readFileSync(join(assets, name))));
}

// The header for one HTML page of the built page: the five directives and script-src.
export function policyFor(html, fileHashes) {
  const scriptSrc = ["'self'", ...fileHashes, ...inlineScripts(html).map(sha256)].join(' ');
  return [...directives, `script-src ${scriptSrc}`].join('; ');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const page = process.argv[2] ?? 'dist/index.html';
  console.log(policyFor(readFileSync(page, 'utf8'), scriptFileHashes(dirname(page))));
}
