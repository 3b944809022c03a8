// The settings page in the preview: its sections, its controls reaching the saved settings,
// the shortcut recorder and a failed save.

import assert from 'node:assert/strict';
import { join } from 'node:path';
import { settle } from './shot.mjs';

// Records every settings document the store sends, so a check reads what was saved.
async function recordSaves(page) {
  await page.evaluate(() => {
    const s = window.quollaPreviewStore;
    const send = s.api.setSettings;
    window.savedSettings = [];
    s.api.setSettings = (doc) => {
      window.savedSettings.push(structuredClone(doc));
      return send(doc);
    };
  });
}

// Waits until the last document sent holds the value at a path and the store holds what the
// backend stored of it (the same value unless the backend clamps it).
async function saved(page, path, value, stored = value) {
  await page.waitForFunction(([p, v, kept]) => {
    const s = window.quollaPreviewStore;
    const at = (doc) => p.split('.').reduce((o, k) => o?.[k], doc);
    const last = window.savedSettings.at(-1);
    return s.saveStatus !== 'saving' && last && JSON.stringify(at(last)) === JSON.stringify(v) &&
      JSON.stringify(at(s.settings)) === JSON.stringify(kept);
  }, [path, value, stored], { timeout: 4000 }).catch(async () => {
    const last = await page.evaluate((p) => p.split('.').reduce((o, k) => o?.[k], window.savedSettings.at(-1)), path);
    assert.fail(`${path}: saved ${JSON.stringify(last)}, wanted ${JSON.stringify(value)}`);
  });
}

const section = (page, label) => page.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: label, exact: true });
const slider = (page, id) => page.locator(`input[type="range"][id="${id}"]`);

async function choose(page, combobox, option) {
  await page.getByRole('combobox', { name: combobox }).click();
  await page.getByRole('option', { name: option }).click();
}

export async function settingsChecks({ openPage, check, artifacts }) {
  await check('settings: every section is reached from the list and by the arrow keys', async () => {
    const page = await openPage('?page=settings&section=nowhere&theme=dark');
    const general = section(page, 'General');
    assert.equal(await general.getAttribute('aria-current'), 'page');
    await page.getByRole('heading', { name: 'General' }).waitFor();
    await general.focus();
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.evaluate(() => window.quollaPreviewStore.section), 'nowhere');
    await page.keyboard.press('ArrowDown');
    await page.getByRole('heading', { name: 'Switching' }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), 'Switching');
    const headings = {
      Keyboard: 'Mac keyboard on Windows & Linux', Shortcuts: 'Lock to this screen', Clipboard: 'Share the clipboard',
      Files: 'Accept files automatically', 'Mouse & Scrolling': 'Pointer speed', 'Network & Security': 'Automatic discovery',
      Advanced: 'Log detail', General: 'Open at login', Switching: 'Edge delay',
    };
    for (const [label, row] of Object.entries(headings)) {
      await section(page, label).click();
      await page.getByRole('heading', { name: label, exact: true }).waitFor();
      await page.getByText(row, { exact: true }).first().waitFor();
    }
    await section(page, 'About').click();
    await page.getByText('Made with care, and a little salt.').waitFor();
    await page.getByText('Version 1.0.0 · macOS').waitFor();
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => window.quollaPreviewStore.section), 'about');
    await page.screenshot({ path: join(artifacts, 'settings-about.png') });
    // The section is the store's: another page and back shows it again.
    await page.keyboard.press('Meta+1');
    await page.keyboard.press('Meta+,');
    await page.getByText('Made with care, and a little salt.').waitFor();
    await page.close();
  });

  await check('settings: each control reaches the saved settings and shows what was stored', async () => {
    const page = await openPage('?page=settings&os=windows&theme=light');
    await recordSaves(page);
    const own = await page.evaluate(() => window.quollaPreviewStore.me.name);
    const name = page.locator('input#gen-name');
    assert.equal(await name.inputValue(), own);
    const cases = [
      ['general', 'general.reduceMotion', true, () => page.getByRole('switch', { name: 'Reduce motion' }).click()],
      ['general', 'general.theme', 'dark', () => page.getByRole('radio', { name: 'Dark' }).click()],
      ['general', 'general.flavor', 'sweetChili', () => page.getByRole('radio', { name: 'Sweet Chili' }).click()],
      ['general', 'general.deviceName', 'Desk', async () => { await name.fill('  Desk  '); await name.press('Enter'); }],
      ['switching', 'switching.delayMs', 1000, () => slider(page, 'sw-delay').press('End')],
      ['switching', 'switching.requiredModifier', 'alt', () => choose(page, 'Required key', 'Alt')],
      ['switching', 'switching.corners.bottomLeft', true, () => page.getByRole('button', { name: 'Bottom left corner' }).click()],
      ['switching', 'switching.edgeMapping', 'direct', () => page.getByRole('radio', { name: 'Direct' }).click()],
      ['mouse', 'mouse.pointerSpeed', 1.25, () => slider(page, 'm-speed').press('ArrowRight')],
      ['keyboard', 'keyboard.macToPc', { ctrl: 'ctrl', alt: 'alt', meta: 'meta' },
        () => page.getByRole('radio', { name: 'Physical' }).first().click()],
      ['keyboard', 'keyboard.pcToMac.alt', 'shift', () => choose(page, 'Alt acts as', '⇧ Shift')],
      // 48 sits between 32 and 64: the track shows the earlier, and a step stores the next entry.
      ['clipboard', 'clipboard.maxImageMb', 64, () => slider(page, 'cb-max-img').press('ArrowRight')],
      ['clipboard', 'clipboard.mode', 'onSwitch', () => page.getByRole('radio', { name: 'On switch' }).click()],
      ['files', 'files.bandwidthLimitMbps', 1000, () => slider(page, 'f-bw').press('End')],
      ['files', 'files.saveDir', 'C:\\Users\\Mina\\Documents\\Quolla Inbox',
        () => page.getByRole('button', { name: 'Change…' }).click()],
      ['network', 'network.port', 24728, async () => {
        const port = page.locator('input#n-port');
        await port.fill('24728');
        await port.press('Enter');
      }],
      ['network', 'network.manualPeers', ['192.168.1.80', '[fe80::1]:24727'], async () => {
        await page.getByRole('textbox', { name: 'Address to add' }).fill('[fe80::1]:24727');
        await page.getByRole('button', { name: 'Add', exact: true }).click();
      }],
      ['network', 'network.heartbeatTimeoutSecs', 9, () => slider(page, 'n-hb').press('ArrowRight')],
      ['advanced', 'advanced.logLevel', 'debug', () => choose(page, 'Log detail', 'Debug')],
      ['advanced', 'advanced.showStats', true, () => page.getByRole('switch', { name: 'Show statistics' }).click()],
    ];
    for (const [id, path, value, act] of cases) {
      await page.evaluate((s) => (window.quollaPreviewStore.section = s), id);
      await act();
      await saved(page, path, value);
      if (path === 'general.deviceName') {
        // Emptied, the field shows the current name again and nothing is written.
        await page.waitForFunction(() => window.quollaPreviewStore.me.name === 'Desk');
        const saves = await page.evaluate(() => window.savedSettings.length);
        await name.fill(' ');
        await name.press('Tab');
        assert.equal(await name.inputValue(), 'Desk');
        assert.notEqual(await page.evaluate(() => window.quollaPreviewStore.saveStatus), 'saving');
        assert.equal(await page.evaluate(() => window.savedSettings.length), saves);
        // While the section is open the field keeps its own text, whatever is stored meanwhile.
        await name.fill('Half typed');
        await page.evaluate(() => (window.quollaPreviewStore.settings.general.deviceName = 'Elsewhere'));
        await saved(page, path, 'Elsewhere');
        assert.equal(await name.inputValue(), 'Half typed');
        await name.fill('Desk');
        await name.press('Enter');
        await saved(page, path, 'Desk');
      }
    }
    // A map that is neither preset shows as Custom.
    await page.evaluate(() => (window.quollaPreviewStore.section = 'keyboard'));
    assert.equal(await page.getByRole('radio', { name: 'Custom' }).getAttribute('aria-checked'), 'true');
    await page.evaluate(() => (window.quollaPreviewStore.section = 'general'));
    assert.equal(await name.inputValue(), 'Desk');
    await page.waitForFunction(() => document.documentElement.dataset.flavor === 'sweetChili');

    // Refused text: ports out of range or not numbers put the stored port back.
    await page.evaluate(() => (window.quollaPreviewStore.section = 'network'));
    const port = page.locator('input#n-port');
    await page.evaluate(() => (window.quollaPreviewStore.settings.network.port = 25000));
    await saved(page, 'network.port', 25000);
    assert.equal(await port.inputValue(), '24728'); // its own text while the section is open
    await port.fill('24728');
    await port.press('Enter');
    await saved(page, 'network.port', 24728);
    for (const text of ['80', '70000', '24a']) {
      await port.fill(text);
      assert.equal(await port.getAttribute('aria-invalid'), 'true');
      await port.press('Enter');
      assert.equal(await port.inputValue(), '24728');
    }
    const field = page.getByRole('textbox', { name: 'Address to add' });
    for (const text of ['192.168.1.80', 'studio pc', 'host:123456']) {
      await field.fill(text);
      await field.press('Enter');
      assert.equal(await field.inputValue(), text);
    }
    assert.deepEqual(await page.evaluate(() => window.quollaPreviewStore.settings.network.manualPeers), ['192.168.1.80', '[fe80::1]:24727']);

    // Values the engine clamps come back into the controls.
    await page.evaluate(() => (window.quollaPreviewStore.section = 'mouse'));
    await page.evaluate(() => (window.quollaPreviewStore.settings.mouse.scrollSpeed = 25));
    await saved(page, 'mouse.scrollSpeed', 25, 10);
    await page.waitForFunction(() => document.querySelector('output[for="m-scroll"]').textContent === '10×');
    await page.evaluate(() => (window.quollaPreviewStore.section = 'network'));
    await page.evaluate(() => (window.quollaPreviewStore.settings.network.heartbeatTimeoutSecs = 500));
    await saved(page, 'network.heartbeatTimeoutSecs', 500, 60);
    await page.waitForFunction(() => document.querySelector('output[for="n-hb"]').textContent === '60 s');
    await page.screenshot({ path: join(artifacts, 'settings-network-light.png') });
    await page.close();
  });

  await check('settings: dimmed rows follow their switches', async () => {
    const page = await openPage('?page=settings&section=switching');
    const row = (id) => page.locator(`[id="${id}"]`).locator('xpath=ancestor::div[contains(@class,"row")][1]');
    // No dead zone: the corners rest until the size is above 0.
    await page.evaluate(() => (window.quollaPreviewStore.settings.switching.cornerSize = 0));
    const corner = page.getByRole('button', { name: 'Top left corner' });
    await page.getByRole('group', { name: 'Corners that never switch' }).getByText('Off').waitFor();
    assert.equal(await corner.isEnabled(), false);
    await slider(page, 'sw-corner').press('ArrowRight');
    await page.getByRole('group', { name: 'Corners that never switch' }).getByText('4 px').waitFor();
    assert.equal(await corner.isEnabled(), true);
    await page.getByRole('switch', { name: 'Switch at the screen edge' }).click();
    assert.equal(await row('sw-delay').getAttribute('aria-disabled'), 'true');
    assert.equal(await page.getByRole('radio', { name: 'Direct' }).isEnabled(), true);
    assert.equal(await row('sw-local').getAttribute('aria-disabled'), null);
    assert.equal(await page.locator('#sw-dblw').count(), 0);
    await section(page, 'Clipboard').click();
    await page.getByRole('switch', { name: 'Images' }).click();
    assert.equal(await row('cb-max-img').getAttribute('aria-disabled'), 'true');
    await page.close();
  });

  await check('settings: a shortcut is recorded, refused, cancelled, cleared and restored', async () => {
    const page = await openPage('?page=settings&section=shortcuts&os=windows');
    await recordSaves(page);
    const recorder = page.getByRole('button', { name: /^Lock to this screen:/ });
    const line = recorder.locator('xpath=..');
    const width = async () => (await line.boundingBox()).width;
    const idle = await width();
    await recorder.click();
    await page.getByText('Press keys…').waitFor();
    assert.equal(await width(), idle);
    await page.keyboard.press('KeyK');
    await page.getByText('Add a modifier, like Ctrl or Alt').waitFor();
    assert.equal(await width(), idle); // one width while recording, whatever it shows
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Lock to this screen: Ctrl Alt Shift L' }).waitFor();
    await recorder.click();
    // Taken by the recorder, not by the page shortcuts.
    await page.keyboard.press('Control+1');
    await saved(page, 'hotkeys.lockToScreen', { ctrl: true, shift: false, alt: false, meta: false, key: 0x7001e });
    assert.equal(await page.evaluate(() => window.quollaPreviewStore.page), 'settings');
    await recorder.click();
    await page.keyboard.press('Control+Shift+KeyK');
    await saved(page, 'hotkeys.lockToScreen', { ctrl: true, shift: true, alt: false, meta: false, key: 0x7000e });
    await page.getByRole('button', { name: 'Lock to this screen: Ctrl Shift K' }).waitFor();
    await recorder.click();
    await page.keyboard.press('F5');
    await saved(page, 'hotkeys.lockToScreen', { ctrl: false, shift: false, alt: false, meta: false, key: 0x7003e });
    await page.getByRole('button', { name: 'Clear Lock to this screen shortcut' }).click();
    await saved(page, 'hotkeys.lockToScreen', { ctrl: false, shift: false, alt: false, meta: false, key: 0 });
    await page.getByRole('button', { name: 'Lock to this screen: not set' }).waitFor();
    await page.getByRole('button', { name: 'Restore defaults' }).click();
    await saved(page, 'hotkeys.lockToScreen', { ctrl: true, shift: true, alt: true, meta: false, key: 0x7000f });
    await page.close();
  });

  await check('settings: a failed save shows in the pill and a toast', async () => {
    const page = await openPage('?page=settings');
    await page.evaluate(() => {
      window.quollaPreviewStore.api.setSettings = () => Promise.reject(new Error('The disk is full'));
    });
    await page.getByRole('switch', { name: 'Play sounds' }).click();
    await page.getByText('Not saved').waitFor();
    await page.getByText('Couldn’t save settings').waitFor();
    await page.getByText('The disk is full').waitFor();
    assert.deepEqual(await page.evaluate(() => window.quollaPreviewStore.toasts.map((t) => t.title)), ['Couldn’t save settings']);
    await page.close();
  });

  await check('settings: content scrolled up under the drag strip is cut away; just below it a control takes the click', async () => {
    const page = await openPage('?page=settings&section=switching');
    await page.evaluate(() => {
      // What the program's bridge looks at to start a window drag.
      window.dragPresses = 0;
      addEventListener('mousedown', (e) => { if (e.target.closest?.('[data-drag-region]')) window.dragPresses += 1; }, true);
    });
    const control = page.getByRole('switch', { name: 'Switch at the screen edge' });
    // The page rises into place; measured mid-entrance the switch would still move.
    await settle(page);
    const strip = await page.locator('.panel [data-drag-region]').boundingBox();
    const edge = strip.y + strip.height;
    // The switch straddles the strip's lower edge.
    await page.evaluate((edge) => {
      const box = document.getElementById('sw-on').getBoundingClientRect();
      document.querySelector('.panel .scroll').scrollTop += box.top + box.height / 2 - edge;
    }, edge);
    const box = await control.boundingBox();
    assert.ok(box.y < edge && box.y + box.height > edge + 6, `switch at ${box.y}..${box.y + box.height}, strip ends at ${edge}`);
    const x = box.x + box.width / 2;
    const reachable = (y) => page.evaluate(([x, y]) => document.elementsFromPoint(x, y).some((el) => el.id === 'sw-on'), [x, y]);
    assert.equal(await reachable(edge - 3), false);
    assert.equal(await reachable(edge + 4), true);
    await page.mouse.click(x, edge + 4);
    assert.equal(await control.getAttribute('aria-checked'), 'false');
    assert.equal(await page.evaluate(() => window.dragPresses), 0);
    await page.close();
  });

  await check('settings: unpairing asks first and goes through the backend', async () => {
    const page = await openPage('?page=settings&section=network');
    const before = await page.evaluate(() => window.quollaPreviewStore.paired.length);
    await page.getByRole('button', { name: 'Unpair' }).first().click();
    await page.getByRole('dialog').getByRole('button', { name: 'Unpair' }).click();
    await page.waitForFunction((n) => window.quollaPreviewStore.paired.length === n - 1, before);
    await page.close();
  });
}
