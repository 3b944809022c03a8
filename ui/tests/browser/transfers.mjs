// The transfers page in the preview: answering an offer and following it to its end, cancelling,
// revealing and clearing, the names tooltip and the drop zone.

import assert from 'node:assert/strict';
import { shot } from './shot.mjs';

export async function transfersChecks({ openPage, store, check, artifacts }) {
  await check('transfers: an offer is accepted, shows progress and ends; another is cancelled', async () => {
    const page = await openPage('?page=transfers&theme=dark');
    const live = page.getByRole('region', { name: 'In progress' });
    const earlier = page.getByRole('region', { name: 'Earlier' });
    await live.locator('.row').first().waitFor();
    await shot(page, artifacts, 'transfers');

    const offer = live.locator('.row', { hasText: 'IMG_4021.HEIC' });
    await offer.getByText('Studio PC wants to send you 48 files · 312 MB').waitFor();
    await offer.getByRole('button', { name: 'Accept' }).click();
    await live.locator('.row.state-active', { hasText: 'IMG_4021.HEIC' }).waitFor();
    const bar = offer.getByRole('progressbar', { name: 'IMG_4021.HEIC, IMG_4022.HEIC and 46 more progress' });
    const value = async () => Number(await bar.getAttribute('aria-valuenow'));
    const first = await value();
    for (let i = 0; i < 50 && (await value()) <= first; i += 1) await page.waitForTimeout(100);
    assert.ok((await value()) > first, 'the bar moves');
    await offer.getByText(/^\d+%$/).waitFor();
    await offer.getByText('Receiving IMG_4021.HEIC').waitFor();

    await live.locator('.row', { hasText: 'Launch film' }).getByRole('button', { name: 'Cancel transfer' }).click();
    await earlier.locator('.row.state-cancelled', { hasText: 'Launch film' }).getByText('To Studio PC · Cancelled just now').waitFor();

    // 312 MB at the preview's pace of about 60 MB/s.
    const received = earlier.locator('.row.state-done', { hasText: 'IMG_4021.HEIC' });
    await received.getByText('From Studio PC · 312 MB · just now').waitFor({ timeout: 30_000 });
    await page.getByRole('region', { name: 'Notifications' }).getByText('Received from Studio PC').waitFor();
    await page.getByText('Drop files on a computer to send them — they arrive in its Quolla folder.').waitFor();
    assert.equal(await live.count(), 0);
    await received.getByRole('button', { name: 'Show in folder' }).click();
    await page.getByText('Reveal in folder').waitFor();

    await page.getByRole('button', { name: 'Clear finished' }).click();
    await page.getByText('Nothing sent yet.', { exact: false }).waitFor();
    assert.equal(await earlier.count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Clear finished' }).isDisabled(), true);
    await page.close();
  });

  await check('transfers: a title’s tooltip lists the names one per line', async () => {
    const page = await openPage('?page=transfers&still=1');
    await page.getByText('Launch film — final cut.mov, Storyboard.pdf and 3 more').hover();
    const tip = page.locator('#quolla-tooltip.shown');
    await tip.waitFor();
    assert.deepEqual(await tip.locator('span').allTextContents(),
      ['Launch film — final cut.mov', 'Storyboard.pdf', 'Voice-over.wav', 'and 2 more']);
    await page.close();
  });

  await check('transfers: the drop zone follows a file drag and sends what is dropped on it', async () => {
    const empty = await openPage('?page=transfers&empty=1');
    const bare = empty.locator('.zone');
    await bare.getByText('Connect a computer to send files').waitFor();
    await bare.getByText('~/Downloads/Quolla').waitFor();
    assert.equal(await bare.getAttribute('data-drop'), null);
    await empty.getByText('Nothing sent yet.', { exact: false }).waitFor();
    assert.equal(await empty.getByRole('button', { name: 'Clear finished' }).isDisabled(), true);
    await shot(empty, artifacts, 'transfers-empty');
    await empty.close();

    const page = await openPage('?page=transfers&still=1');
    const zone = page.locator('.zone');
    await zone.getByText('They go straight to Studio PC.').waitFor();
    assert.equal(await zone.getAttribute('data-drop'), 'any');
    const box = await zone.boundingBox();
    const drag = (type, x, y) => page.evaluate(({ type, x, y }) => {
      const files = new DataTransfer();
      files.items.add(new File(['plan'], 'Floor plan.pdf'));
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: files, clientX: x, clientY: y, bubbles: true, cancelable: true }));
    }, { type, x, y });
    await drag('dragenter', box.x + box.width / 2, box.y + box.height + 200);
    await page.locator('.zone.armed:not(.over)').getByText('Drop files to send').waitFor();
    await drag('dragover', box.x + box.width / 2, box.y + box.height / 2);
    await page.locator('.zone.over').getByText('Release to send').waitFor();
    await drag('drop', box.x + box.width / 2, box.y + box.height / 2);
    await page.getByText('Sending 1 file').waitFor();
    await page.getByRole('region', { name: 'In progress' }).locator('.row', { hasText: 'Floor plan.pdf' }).waitFor();
    assert.equal(await store(page, () => window.quollaPreviewStore.drag.active), false);

    // A second connected computer: the picker will ask which one.
    await store(page, async () => {
      const s = window.quollaPreviewStore;
      await s.api.pairStart(s.nearby[0].id);
    });
    await page.waitForFunction(() => window.quollaPreviewStore.state.pairing?.stage === 'enterCode');
    await store(page, () => window.quollaPreviewStore.api.pairSubmit('482913'));
    await zone.getByText('You’ll choose which computer gets them.').waitFor();
    await page.close();
  });
}
