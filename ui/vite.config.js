import { svelte } from '@sveltejs/vite-plugin-svelte';
import { defineConfig } from 'vite';

export default defineConfig({
  root: 'page',
  base: './',
  plugins: [svelte()],
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    // Every asset is a file of its own: the page's policy allows fonts as data URLs but the
    // shell serves files, and small inlined scripts would need hashes of their own.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  test: {
    root: '.',
    include: ['tests/unit/**/*.test.js'],
  },
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
});
