// Keeps a screenshot once entrances and transitions have finished; repeating decorations (a
// pulsing dot, a marching outline) are left running.

import { join } from 'node:path';

export async function settle(page) {
  await page.evaluate(() => Promise.all(document.getAnimations()
    .filter((a) => !(a.effect?.getTiming().iterations > 1))
    .map((a) => a.finished.catch(() => {}))));
}

export async function shot(page, artifacts, name) {
  await settle(page);
  await page.screenshot({ path: join(artifacts, `${name}.png`) });
}
