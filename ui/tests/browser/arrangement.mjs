// The arrangement editor in the preview: dragging with snapping and overlap push, arrow keys,
// what set_layout carries, a failed save, reset, and the live pointer.

import assert from 'node:assert/strict';
import { centre, endless, lastCentre, near, rect, sample } from './pointer.mjs';
import { settle, shot } from './shot.mjs';

export async function arrangementChecks({ openPage, store, check, artifacts }) {
  const device = (page, name) => page.getByRole('button', { name: `${name}. Use arrow keys to move.` });
  const sent = (page) => page.evaluate(() => window.sentLayouts);
  const layout = (page) => store(page, () => window.quollaPreviewStore.state.layout);

  // Records every set_layout the store sends, then passes it on, or fails it with
  // window.layoutFailure when that is set.
  const spy = (page) => store(page, () => {
    const s = window.quollaPreviewStore;
    const send = s.api.setLayout;
    window.sentLayouts = [];
    s.api.setLayout = (positions) => {
      window.sentLayouts.push(structuredClone(positions));
      return window.layoutFailure ? Promise.reject(new Error(window.layoutFailure)) : send(positions);
    };
  });

  async function dragBy(page, target, dx, dy, { button = 'left', during } = {}) {
    const box = await target.boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down({ button });
    await page.mouse.move(x + dx, y + dy, { steps: 8 });
    await during?.();
    await page.mouse.up({ button });
  }

  const saved = async (page, count) => {
    await page.waitForFunction((n) => window.sentLayouts.length === n, count);
    const last = (await sent(page)).at(-1);
    await page.waitForFunction((want) => JSON.stringify(window.quollaPreviewStore.state.layout.positions) === want, JSON.stringify(last));
    return last;
  };

  await check('arrangement: dragging snaps to a neighbour, pushes overlaps apart and saves what it sent', async () => {
    const page = await openPage('?page=arrangement&still=1');
    const ids = await store(page, () => {
      const s = window.quollaPreviewStore;
      const id = (name) => s.paired.find((p) => p.name === name).id;
      return { mac: s.me.id, pc: id('Studio PC'), imac: id('Living Room iMac') };
    });
    // A known scene: the Mac far right of the PC, the iMac below them.
    await store(page, (p) => window.quollaPreviewStore.api.setLayout(p), {
      [ids.pc]: { x: 0, y: 0 }, [ids.mac]: { x: 6000, y: 0 }, [ids.imac]: { x: 0, y: 3000 },
    });
    await page.waitForFunction(() => window.quollaPreviewStore.state.layout.rev === 8);
    await spy(page);
    await settle(page);
    const pc = device(page, 'Studio PC');
    const s = (await pc.boundingBox()).width / 4480;

    // The Mac's left edge 8 canvas px right of the PC's second screen, 3 px low: it snaps flush.
    await dragBy(page, device(page, 'Mina’s MacBook Air'), (4480 - 6000) * s + 8, 3, {
      during: async () => {
        assert.equal(await page.locator('.canvas.is-dragging .guide').count(), 2);
        await page.screenshot({ path: `${artifacts}/arrangement-dragging.png` });
      },
    });
    const snapped = await saved(page, 1);
    assert.deepEqual(snapped, { [ids.mac]: { x: 4480, y: 0 }, [ids.pc]: { x: 0, y: 0 }, [ids.imac]: { x: 0, y: 3000 } });
    assert.equal((await layout(page)).rev, 9);
    assert.equal(await page.locator('.edge:not(.muted)').count(), 1);
    await page.getByText('doesn’t touch another screen, so the cursor can’t get there. Drag it next to a neighbour.', { exact: false }).waitFor();
    assert.equal(await page.locator('.tip b').textContent(), 'Living Room iMac');

    // The iMac dropped across the PC's screens is pushed down, out of the overlap.
    await dragBy(page, device(page, 'Living Room iMac'), 1000 * s, -2000 * s);
    const pushed = await saved(page, 2);
    assert.equal(pushed[ids.imac].y, 1440);
    assert.deepEqual(pushed[ids.mac], { x: 4480, y: 0 });
    await page.getByText('Move your cursor across the glowing edges to switch computers.', { exact: false }).waitFor();
    await shot(page, artifacts, 'arrangement-arranged');
    await page.close();
  });

  await check('arrangement: clicks and right drags save nothing; arrow keys save once, also when leaving', async () => {
    const page = await openPage('?page=arrangement&still=1');
    await spy(page);
    await settle(page);
    const pc = device(page, 'Studio PC');
    await dragBy(page, pc, 1, 1);
    await dragBy(page, pc, 60, 60, { button: 'right' });
    await page.waitForTimeout(700);
    assert.deepEqual(await sent(page), []);

    const before = (await layout(page)).positions;
    const mac = device(page, 'Mina’s MacBook Air');
    await mac.focus();
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(300);
    assert.deepEqual(await sent(page), [], 'nothing before 600 ms have passed');
    const moved = await saved(page, 1);
    const macId = await store(page, () => window.quollaPreviewStore.me.id);
    assert.ok(moved[macId].y > before[macId].y);

    await page.keyboard.press('Shift+ArrowLeft');
    await store(page, () => window.quollaPreviewStore.go('devices'));
    await saved(page, 2);
    await page.close();
  });

  await check('arrangement: a failed save returns to the engine’s layout; reset places side by side', async () => {
    const page = await openPage('?page=arrangement&still=1');
    await settle(page);
    const pc = device(page, 'Studio PC');
    const home = await pc.boundingBox();
    await spy(page);
    await page.evaluate(() => (window.layoutFailure = 'The disk is full'));
    await dragBy(page, pc, 0, 120);
    await page.getByText('Couldn’t save the arrangement').waitFor();
    await page.getByText('The disk is full').waitFor();
    await settle(page);
    assert.deepEqual(await pc.boundingBox(), home);

    await page.evaluate(() => (window.layoutFailure = null));
    await page.getByRole('button', { name: 'Reset' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Reset the arrangement?').waitFor();
    await dialog.getByRole('button', { name: 'Reset' }).click();
    const ids = await store(page, () => Object.fromEntries(
      [window.quollaPreviewStore.me, ...window.quollaPreviewStore.paired].map((d) => [d.name, d.id])));
    // This computer first, then by name; centred on the tallest (1440 px).
    assert.deepEqual(await saved(page, 2), {
      [ids['Mina’s MacBook Air']]: { x: 0, y: 229 },
      [ids['Living Room iMac']]: { x: 1512, y: 0 },
      [ids['Studio PC']]: { x: 4072, y: 0 },
    });
    await page.close();

    const alone = await openPage('?page=arrangement&empty=1');
    await alone.getByText('Pair another computer to arrange it here.').waitFor();
    assert.equal(await alone.getByRole('button', { name: 'Reset' }).isDisabled(), true);
    await alone.getByText('Move your cursor across the glowing edges', { exact: false }).waitFor();
    await alone.close();
  });

  await check('a computer reporting one screen id twice is drawn whole on both pages', async () => {
    const page = await openPage('?page=arrangement&still=1');
    await store(page, () => {
      const s = window.quollaPreviewStore;
      const next = JSON.parse(JSON.stringify(s.state));
      const pc = next.peers.find((p) => p.name === 'Studio PC');
      pc.screens[1].id = pc.screens[0].id;
      s.state = next;
    });
    await page.waitForFunction(() => document.querySelectorAll('.canvas .screen').length === 4);
    await store(page, () => window.quollaPreviewStore.go('devices'));
    await page.waitForFunction(() => document.querySelectorAll('article.card').length === 3);
    assert.equal(await page.locator('article.card .screen').count(), 4);
    await page.close();
  });

  await check('arrangement: the pointer dot follows the preview’s pointer', async () => {
    const page = await openPage('?page=arrangement&theme=dark');
    const cursor = page.locator('.pointer .cursor');
    await cursor.waitFor();
    const first = await centre(cursor);
    await page.waitForTimeout(500);
    assert.notDeepEqual(await centre(cursor), first);
    assert.ok(await page.locator('.pointer .trail circle').count() > 1);
    assert.equal(await cursor.evaluate((c) => c.classList.contains('stale')), false);
    await shot(page, artifacts, 'arrangement');
    await page.close();
  });

  await check('arrangement: the dot and its trail follow the samples, the trail goes when the pointer rests, the dot turns stale', async () => {
    const page = await openPage('?page=arrangement&still=1&theme=dark');
    await page.waitForFunction(() => window.quollaPreviewStore.pointer !== null); // the preview's own sample
    const { id, bounds } = await store(page, () => {
      const p = window.quollaPreviewStore.focusPeer;
      const xs = p.screens.flatMap((s) => [s.x, s.x + s.width]);
      const ys = p.screens.flatMap((s) => [s.y, s.y + s.height]);
      return { id: p.id, bounds: { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) } };
    });
    await settle(page);
    const drawn = await rect(device(page, 'Studio PC'));
    const cursor = page.locator('.pointer .cursor');
    const trail = page.locator('.pointer .trail circle');
    // Six samples across the computer, 40 ms apart: the dot sits on the last, the trail behind it
    // fades towards its oldest.
    for (let k = 0; k < 6; k += 1) {
      const [fx, fy] = [0.2 + 0.1 * k, 0.4 + 0.05 * k];
      await sample(page, id, bounds.x + bounds.w * fx, bounds.y + bounds.h * fy);
      near(await centre(cursor), [drawn.x + drawn.w * fx, drawn.y + drawn.h * fy], 'the dot');
      near(await lastCentre(page, '.pointer .trail circle'), [drawn.x + drawn.w * fx, drawn.y + drawn.h * fy], 'the newest trail dot');
      await page.waitForTimeout(40);
    }
    // Faded as far as their age says, the newest least (at rest the trail goes on fading).
    const faded = await trail.evaluateAll((dots) => dots.map((d) => Number(d.getAttribute('fill-opacity'))));
    assert.ok(faded.length > 1 && faded.every((o, i) => i === 0 || o > faded[i - 1]), `trail opacities ${faded}`);
    assert.ok(faded.at(-1) <= 0.5, `trail opacities ${faded}`);
    assert.deepEqual(await cursor.evaluate((e) => e.getAnimations().length), 0, 'the dot moves between samples');
    // At rest the trail fades out and is gone; the dot stays until its sample is stale.
    await page.waitForFunction(() => document.querySelectorAll('.pointer .trail circle').length === 0, null, { timeout: 2000 });
    assert.equal(await cursor.evaluate((c) => c.classList.contains('stale')), false);
    assert.deepEqual(await endless(page), []);
    await sample(page, id, bounds.x, bounds.y, 2600);
    await page.locator('.pointer .cursor.stale').waitFor({ timeout: 2000 });
    await page.close();
  });
}
