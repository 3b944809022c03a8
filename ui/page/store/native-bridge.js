// The page's one seam to the native shell. Nothing else in the page talks to the shell.
//
// The shell registers a script message handler named "quolla" on the web view:
//
//   window.webkit.messageHandlers.quolla.postMessage({ command, args })
//
// returns a promise that the shell settles exactly once: resolved with the answer as JSON text
// (the text "null" when there is nothing to report), or rejected with the error text, which the
// page shows unchanged. `command` is one of the page commands (get_state, pair_start, ...) or one
// of the window and dialog operations below; `args` is an object with camelCase keys.
//
//   window.minimize, window.toggle_maximize, window.close, window.start_drag   answer null
//   window.is_maximized                                                         answers true or false
//   dialog.open { multiple, directory, title, defaultPath }                     answers null (cancelled),
//                                                                               a path or a list of paths
//
// Events go the other way: the shell calls the global function
//
//   window.__quollaEvent(name, payloadJson)
//
// with the event name ("quolla://state", "quolla://pointer", "quolla://toast",
// "quolla://send-request", "quolla://file-drag") and the payload as JSON text. File drags over
// the window arrive as "quolla://file-drag" { type: "enter" | "over" | "drop" | "leave",
// paths (enter and drop), x, y (physical pixels, absent on leave) }.
//
// Elements marked with data-drag-region move the window when pressed and toggle maximize when
// double-clicked; this module forwards those presses as window.start_drag and
// window.toggle_maximize.

import { makeEventHub, physicalToCss, resizeListener } from './bridge-common.js';

const fileDragEvent = 'quolla://file-drag';

export function createNativeBridge(win = window) {
  const channel = win.webkit.messageHandlers.quolla;
  const hub = makeEventHub();

  win.__quollaEvent = (name, payloadJson) => {
    if (typeof name !== 'string' || typeof payloadJson !== 'string') return;
    let payload;
    try {
      payload = JSON.parse(payloadJson);
    } catch {
      return;
    }
    hub.emit(name, payload);
  };

  async function invoke(command, args = {}) {
    let reply;
    try {
      reply = await channel.postMessage({ command, args });
    } catch (failure) {
      // The shell's rejection carries its error text; keep it as the failure's message.
      throw new Error(typeof failure === 'string' ? failure : (failure?.message ?? String(failure)));
    }
    return typeof reply === 'string' ? JSON.parse(reply) : null;
  }

  const fire = (command) => invoke(command).catch(() => {});

  win.addEventListener('mousedown', (e) => {
    if (e.button === 0 && e.detail === 1 && e.target?.closest?.('[data-drag-region]')) {
      fire('window.start_drag');
    }
  });
  win.addEventListener('dblclick', (e) => {
    if (e.target?.closest?.('[data-drag-region]')) fire('window.toggle_maximize');
  });

  async function openDialog(options) {
    const picked = await invoke('dialog.open', options);
    return picked ?? undefined;
  }

  return {
    inApp: true,
    invoke,
    listen: async (name, handler) => hub.on(name, handler),
    async pickFiles(title) {
      const picked = await openDialog({ multiple: true, directory: false, title });
      if (picked === undefined) return undefined;
      return (Array.isArray(picked) ? picked : [picked]).filter((p) => typeof p === 'string');
    },
    async pickFolder(current, title) {
      const picked = await openDialog({ multiple: false, directory: true, title, defaultPath: current });
      return typeof picked === 'string' ? picked : undefined;
    },
    windowApi: {
      minimize: () => fire('window.minimize'),
      toggleMaximize: () => fire('window.toggle_maximize'),
      close: () => fire('window.close'),
      isMaximized: async () => (await invoke('window.is_maximized').catch(() => false)) === true,
      onResized: (handler) => resizeListener(win, handler),
    },
    async onFileDrag(handler) {
      return hub.on(fileDragEvent, (e) => {
        if (e && typeof e === 'object') handler(physicalToCss(e, win.devicePixelRatio));
      });
    },
    hints: async () => null,
  };
}
