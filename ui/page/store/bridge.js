// Picks the bridge: the shell's when the page runs in the program's window, else the preview.

import { createNativeBridge } from './native-bridge.js';
import { createPreviewBridge } from './preview-bridge.js';

export const inApp = Boolean(globalThis.window?.webkit?.messageHandlers?.quolla);

export function createBridge() {
  return inApp ? createNativeBridge() : createPreviewBridge();
}
