// Stands in for the native bridge when the page runs in a plain browser. The preview backend,
// with its sample data and simulation, is loaded on first need and never inside the program.

import { resizeListener } from './bridge-common.js';

const sampleFolder = '/Users/preview/Desktop';

export function createPreviewBridge(win = window) {
  let backend;
  const load = () => (backend ??= import('../preview/mock.js'));

  return {
    inApp: false,
    async invoke(command, args) {
      // The shell's hand-over list only exists in the program.
      if (command === 'take_send_request') return [];
      return (await load()).mockInvoke(command, args);
    },
    listen: async (name, handler) => (await load()).mockListen(name, handler),
    pickFiles: async () => (await load()).mockPickFiles(),
    pickFolder: async () => (await load()).mockPickFolder(),
    windowApi: {
      minimize() {},
      toggleMaximize() {},
      close() {},
      isMaximized: async () => false,
      onResized: (handler) => resizeListener(win, handler),
    },
    onFileDrag: async (handler) => browserFileDrags(win, handler),
    hints: async () => (await load()).mockHints,
  };
}

// Turns the browser's drag events into the shell's file-drag events. Enter and leave fire for
// every element crossed, so they are counted: the first enter and the leave back to 0 count.
function browserFileDrags(win, handler) {
  let depth = 0;
  const carriesFiles = (e) => Array.from(e.dataTransfer?.types ?? []).includes('Files');
  const listeners = {
    dragenter(e) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth += 1;
      if (depth === 1) {
        handler({ type: 'enter', paths: samplePaths(e), x: e.clientX, y: e.clientY });
      }
    },
    dragover(e) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      handler({ type: 'over', x: e.clientX, y: e.clientY });
    },
    dragleave(e) {
      if (!carriesFiles(e) || depth === 0) return;
      depth -= 1;
      if (depth === 0) handler({ type: 'leave' });
    },
    drop(e) {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      depth = 0;
      handler({ type: 'drop', paths: samplePaths(e), x: e.clientX, y: e.clientY });
    },
  };
  for (const [name, fn] of Object.entries(listeners)) win.addEventListener(name, fn);
  return () => {
    for (const [name, fn] of Object.entries(listeners)) win.removeEventListener(name, fn);
  };
}

function samplePaths(e) {
  const files = Array.from(e.dataTransfer?.files ?? []);
  // While dragging, browsers hide the files; only the count of items is known.
  if (!files.length) {
    const count = e.dataTransfer?.items?.length ?? 0;
    return Array.from({ length: count }, (_, i) => `${sampleFolder}/File ${i + 1}`);
  }
  return files.map((f) => `${sampleFolder}/${f.name}`);
}
