// The page's store instance, created once when the script loads.

import { createBridge } from './bridge.js';
import { PageStore } from './store.svelte.js';

export const store = new PageStore(createBridge());
