// Opens the built page in preview mode in headless chromium under the page's content security
// policy, works the store through the preview backend and keeps a screenshot of each theme.
// Any policy violation or page error fails the run.

import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { arrangementChecks } from './arrangement.mjs';
import { devicesChecks } from './devices.mjs';
import { serveDist } from './server.mjs';
import { settingsChecks } from './settings.mjs';
import { transfersChecks } from './transfers.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const dist = resolve(here, '../../dist');
const artifacts = resolve(process.env.QUOLLA_UI_ARTIFACTS ?? join(here, '../../../build/ui-artifacts'));
mkdirSync(artifacts, { recursive: true });

const { server, origin } = await serveDist(dist);
const profile = mkdtempSync(join(tmpdir(), 'quolla-ui-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1200, height: 780 },
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
  ],
});

const problems = [];
const failures = [];

async function openPage(query) {
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error' || /Content Security Policy/i.test(m.text())) problems.push(`${query}: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`${query}: ${e.message}`));
  page.on('request', (r) => {
    if (!r.url().startsWith(origin) && !r.url().startsWith('data:')) problems.push(`${query}: fetched ${r.url()}`);
  });
  const response = await page.goto(`${origin}/${query}`);
  assert.match(response.headers()['content-security-policy'], /script-src 'self' 'sha256-/);
  await page.waitForFunction(() => window.quollaPreviewStore?.ready === true);
  return page;
}

const store = (page, fn, arg) => page.evaluate(fn, arg);

async function check(name, body) {
  try {
    await body();
    console.log(`ok   ${name}`);
  } catch (e) {
    failures.push(name);
    console.log(`FAIL ${name}\n${e.stack}`);
  }
}

await check('the page starts in the preview and shows this computer', async () => {
  const page = await openPage('?theme=dark');
  await page.locator('aside').getByText('Mina’s MacBook Air').waitFor();
  assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
  assert.equal(await page.getAttribute('html', 'data-os'), 'macos');
  // Fonts come with the page.
  await page.evaluate(() => document.fonts.ready);
  assert.ok(await page.evaluate(() => document.fonts.check('16px "Inter Variable"')));
  await page.screenshot({ path: join(artifacts, 'theme-dark.png') });
  await page.close();
});

await check('pause and lock go through the backend and come back in the snapshot', async () => {
  const page = await openPage('');
  await page.getByRole('button', { name: 'Pause', exact: true }).click();
  await page.getByRole('button', { name: 'Resume', exact: true }).waitFor();
  await page.getByText('Paused', { exact: true }).waitFor();
  // The tooltip follows the button's new state right after the click.
  const tip = () => page.evaluate(() => {
    const el = document.getElementById('quolla-tooltip');
    return el?.classList.contains('shown') ? el.firstChild.textContent : null;
  });
  const lock = page.getByRole('button', { name: 'Lock', exact: true });
  await lock.hover();
  await page.waitForFunction(() => document.getElementById('quolla-tooltip')?.classList.contains('shown'));
  assert.equal(await tip(), 'Keep the cursor on this computer');
  await lock.click();
  await page.getByRole('button', { name: 'Locked', exact: true }).waitFor();
  await page.waitForFunction(() => {
    const el = document.getElementById('quolla-tooltip');
    return el?.classList.contains('shown') && el.firstChild.textContent === 'Unlock the cursor';
  }, null, { timeout: 3000 });
  await page.close();
});

await check('settings edits are saved, restyle the page and are remembered for the first paint', async () => {
  const page = await openPage('?flavor=classic');
  await store(page, () => {
    const s = window.quollaPreviewStore;
    s.settings.general.theme = 'light';
    s.settings.general.flavor = 'truffle';
  });
  await page.waitForFunction(() => window.quollaPreviewStore.saveStatus === 'saved');
  assert.equal(await page.getAttribute('html', 'data-theme'), 'light');
  const accent = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--accent').trim());
  assert.equal(accent, '#b39df2');
  await page.screenshot({ path: join(artifacts, 'theme-light.png') });
  await page.close();
  // The first paint alone: the page's own script is held back.
  const bare = await context.newPage();
  await bare.route(/\/assets\/index-.*\.js$/, (route) => route.abort());
  await bare.goto(`${origin}/`);
  assert.equal(await bare.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await bare.getAttribute('html', 'data-flavor'), 'truffle');
  await bare.goto(`${origin}/?theme=dark`);
  assert.equal(await bare.getAttribute('html', 'data-theme'), 'dark');
  await bare.evaluate(() => localStorage.setItem('quolla.look', '{not json'));
  await bare.emulateMedia({ colorScheme: 'light' });
  await bare.goto(`${origin}/`);
  assert.equal(await bare.getAttribute('html', 'data-theme'), 'light');
  assert.equal(await bare.getAttribute('html', 'data-flavor'), 'classic');
  await bare.evaluate(() => localStorage.removeItem('quolla.look'));
  await bare.close();
});

await check('names are shown as text, never as markup', async () => {
  const page = await openPage('');
  const name = '<img src=x onerror="window.hit=1">Desk';
  await store(page, (n) => {
    window.quollaPreviewStore.settings.general.deviceName = n;
  }, name);
  await page.locator('aside').getByText(name).waitFor();
  assert.equal(await page.locator('img').count(), 0);
  assert.equal(await page.locator('aside img').count(), 0);
  assert.equal(await page.evaluate(() => window.hit), undefined);
  await page.close();
});

await check('pairing with the sample code ends in a success toast', async () => {
  const page = await openPage('');
  await store(page, async () => {
    const s = window.quollaPreviewStore;
    await s.api.pairStart(s.nearby[0].id);
  });
  await page.waitForFunction(() => window.quollaPreviewStore.state.pairing?.stage === 'enterCode');
  await store(page, () => window.quollaPreviewStore.api.pairSubmit('482913'));
  await page.getByRole('region', { name: 'Notifications' }).getByText('Paired with ThinkPad X1').waitFor();
  await page.close();
});

await check('a failing command shows its text in an error toast', async () => {
  const page = await openPage('');
  await store(page, () => window.quollaPreviewStore.run(() => window.quollaPreviewStore.api.unpair('d-nobody'), 'Couldn’t unpair'));
  await page.getByText('Couldn’t unpair').waitFor();
  await page.getByText('Unknown device d-nobody').waitFor();
  await page.close();
});

await check('files dropped on the window go to the one connected computer', async () => {
  const page = await openPage('');
  await page.evaluate(() => {
    const files = new DataTransfer();
    files.items.add(new File(['notes'], 'notes.txt'));
    const at = { dataTransfer: files, clientX: 600, clientY: 300, bubbles: true, cancelable: true };
    document.body.dispatchEvent(new DragEvent('dragenter', at));
    document.body.dispatchEvent(new DragEvent('dragover', at));
    document.body.dispatchEvent(new DragEvent('drop', at));
  });
  await page.getByText('Sending 1 file').waitFor();
  await page.getByText('to Studio PC').waitFor();
  const transfer = await store(page, () => window.quollaPreviewStore.state.transfers[0]);
  assert.equal(transfer.files[0].name, 'notes.txt');
  assert.equal(await store(page, () => window.quollaPreviewStore.drag.active), false);
  await page.close();
});

await check('query switches: statistics, warnings, permissions and the Windows frame', async () => {
  const page = await openPage('?stats=1&warning=1&perm=denied&os=windows&theme=light');
  await page.getByText('ev/s', { exact: false }).waitFor();
  await page.getByText('Living Room iMac runs an older Quolla').waitFor();
  await page.getByText('Keyboard and mouse sharing stopped').waitFor();
  await page.getByRole('button', { name: 'Minimize' }).waitFor();
  await page.getByRole('button', { name: 'Dismiss' }).first().click();
  await page.getByText('Living Room iMac runs an older Quolla').waitFor({ state: 'detached' });
  await page.screenshot({ path: join(artifacts, 'windows-light.png') });
  await page.close();
});

await check('the preview opens the page it is asked for and hands over files', async () => {
  const page = await openPage('?page=transfers&section=mouse&send=1');
  assert.deepEqual(await store(page, () => [window.quollaPreviewStore.page, window.quollaPreviewStore.section]), ['transfers', 'mouse']);
  await page.waitForFunction(() => window.quollaPreviewStore.sendPaths?.length === 3);
  await page.close();
});

await settingsChecks({ openPage, check, artifacts });

await check('the confirm dialog answers and keeps the shortcuts away while open', async () => {
  const page = await openPage('');
  const answer = store(page, () => window.quollaPreviewStore.ask({ title: 'Unpair Studio PC?', confirm: 'Unpair', danger: true }));
  await page.getByRole('dialog').waitFor();
  await page.keyboard.press('Meta+2');
  assert.equal(await store(page, () => window.quollaPreviewStore.page), 'devices');
  await page.getByRole('button', { name: 'Unpair' }).click();
  assert.equal(await answer, true);
  await page.getByRole('dialog').waitFor({ state: 'detached' });
  await page.keyboard.press('Meta+2');
  assert.equal(await store(page, () => window.quollaPreviewStore.page), 'arrangement');
  await page.close();
});

await devicesChecks({ openPage, store, check, artifacts });
await transfersChecks({ openPage, store, check, artifacts });
await arrangementChecks({ openPage, store, check, artifacts });

await context.close();
server.close();
rmSync(profile, { recursive: true, force: true });

if (problems.length) {
  console.log(`FAIL console errors or policy violations:\n  ${problems.join('\n  ')}`);
  failures.push('console');
}
console.log(failures.length ? `${failures.length} browser check(s) failed` : `browser checks passed; screenshots in ${artifacts}`);
process.exit(failures.length ? 1 : 0);
