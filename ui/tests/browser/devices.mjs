// The devices page, its dialogs, the frame's shortcuts and notices, and onboarding, walked as a
// user would in the preview, with a screenshot of each page and dialog.

import assert from 'node:assert/strict';
import { holdFrames, slowAnimations } from './frames.mjs';
import { centre, endless, near, rect, sample } from './pointer.mjs';
import { shot as keep } from './shot.mjs';

export async function devicesChecks({ openPage, store, check, artifacts }) {
  const shot = (page, name) => keep(page, artifacts, name);
  const current = (page) => store(page, () => window.quollaPreviewStore.page);

  await check('first start walks through onboarding to the app', async () => {
    const page = await openPage('?onboarding=1&os=windows');
    await page.getByRole('heading', { name: 'Meet Quolla.' }).waitFor();
    await shot(page, 'onboarding-welcome');
    // The backdrop moves the window; a press on a button must stay a click.
    assert.equal(await page.getByRole('button', { name: 'Get started' }).evaluate((b) => Boolean(b.closest('[data-drag-region]'))), false);
    assert.ok(await page.evaluate(() => document.querySelector('.onboarding [data-drag-region]') !== null));
    await page.keyboard.press('Control+2'); // no shortcuts while onboarding
    assert.equal(await current(page), 'devices');
    await page.keyboard.press('Enter');
    const name = page.getByLabel('Computer name');
    await name.waitFor();
    await page.waitForFunction(() => document.activeElement?.id === 'ob-name');
    assert.equal(await page.getByRole('button', { name: 'Step 3' }).isDisabled(), true);
    await name.fill('  Studio PC  '); // its current name, blanks around it: nothing stored
    await page.keyboard.press('Enter');
    await page.getByText('Windows Firewall may ask', { exact: false }).waitFor();
    assert.equal(await store(page, () => window.quollaPreviewStore.settings.general.deviceName), '');
    await page.getByRole('button', { name: 'Back' }).click();
    await name.fill('Edit bay');
    await page.getByRole('button', { name: 'Continue' }).click();
    await shot(page, 'onboarding-firewall');
    await page.getByRole('button', { name: 'Continue' }).click();
    await page.getByRole('heading', { name: 'Now, your other computer' }).waitFor();
    await page.getByText('ThinkPad X1').waitFor();
    await shot(page, 'onboarding-find');
    await page.getByRole('button', { name: 'Start using Quolla' }).click();
    await page.getByRole('heading', { name: 'Your desk' }).waitFor();
    const general = await store(page, () => window.quollaPreviewStore.settings.general);
    assert.deepEqual([general.onboarded, general.deviceName], [true, 'Edit bay']);
    await page.waitForFunction(() => window.quollaPreviewStore.saveStatus !== 'saving');
    await page.close();
  });

  await check('the name step takes a name typed as it shows', async () => {
    const page = await openPage('?onboarding=1');
    await page.getByRole('heading', { name: 'Meet Quolla.' }).waitFor();
    // Typed ahead, before the page has drawn the step: the field has the keyboard already.
    const release = await holdFrames(page);
    await page.keyboard.press('Enter');
    await page.getByLabel('Computer name').waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Edit bay');
    await release();
    await page.waitForFunction(() => document.activeElement?.id === 'ob-name');
    assert.equal(await page.getByLabel('Computer name').inputValue(), 'Edit bay');
    await page.close();
  });

  await check('onboarding on macOS asks for the permission and pairs from the last step', async () => {
    const page = await openPage('?onboarding=1&perm=denied&step=3');
    await page.getByRole('heading', { name: 'Allow keyboard & mouse control' }).waitFor();
    await page.getByText('Not allowed yet').waitFor();
    await page.getByRole('button', { name: 'I’ll do it later' }).click();
    await page.getByRole('button', { name: 'Pair' }).click();
    await page.getByRole('heading', { name: 'Enter the pairing code' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  await check('the devices page, and the shortcuts 1 to 4 to every page', async () => {
    const page = await openPage('?theme=dark');
    await page.getByRole('heading', { name: 'Your desk' }).waitFor();
    await page.getByText('Keyboard & mouse here · Studio PC connected').waitFor();
    const cards = page.getByRole('region', { name: 'Your computers' }).getByRole('article');
    assert.equal(await cards.count(), 3);
    await page.getByRole('article', { name: 'Living Room iMac, Offline · seen 2 h ago' }).waitFor();
    assert.equal(await page.getByRole('article', { name: /^Studio PC/ }).getAttribute('data-drop'), 'peer:' +
      (await store(page, () => window.quollaPreviewStore.connected[0].id)));
    await page.getByText('2 paired computers · drop files on a computer to send them there.').waitFor();
    await shot(page, 'page-devices');
    for (const [key, id] of [['2', 'arrangement'], ['3', 'transfers'], ['4', 'settings'], ['1', 'devices']]) {
      await page.keyboard.press(`Meta+${key}`);
      assert.equal(await current(page), id);
      await page.locator(`.page-${id}`).waitFor();
      if (id !== 'devices') await shot(page, `page-${id}`);
    }
    await page.keyboard.press('Meta+Shift+2');
    await page.keyboard.press('Meta+5');
    assert.equal(await current(page), 'devices');
    await page.getByRole('button', { name: 'Mina’s MacBook Air options' }).click();
    await page.getByRole('menuitem', { name: 'Rename…' }).click();
    assert.deepEqual(await store(page, () => [window.quollaPreviewStore.page, window.quollaPreviewStore.section]), ['settings', 'general']);
    await page.close();
  });

  await check('the cursor dot follows the pointer on its card, still between samples, and goes once stale', async () => {
    // This computer drives Studio PC (two screens); its header and sidebar dots pulse.
    const page = await openPage('?still=1&theme=dark');
    await page.waitForFunction(() => window.quollaPreviewStore.pointer !== null); // the preview's own sample
    const { id, screen } = await store(page, () => {
      const p = window.quollaPreviewStore.focusPeer;
      return { id: p.id, screen: p.screens[0] };
    });
    const card = page.getByRole('article', { name: /^Studio PC/ });
    const dot = card.locator('.cursor');
    // The dot's centre is the sample's point on the drawn screen (drawn 1.5 px in on each side).
    for (const [fx, fy] of [[0.5, 0.5], [0.25, 0.75], [0.9, 0.1]]) {
      await sample(page, id, screen.x + screen.width * fx, screen.y + screen.height * fy);
      const box = await rect(card.locator('.screen').first());
      near(await centre(dot), [box.x - 1.5 + (box.w + 3) * fx, box.y - 1.5 + (box.h + 3) * fy], 'the dot');
      assert.deepEqual(await dot.evaluate((e) => e.getAnimations().length), 0, 'the dot moves between samples');
    }
    assert.deepEqual(await endless(page), []);
    await sample(page, id, screen.x, screen.y, 2600);
    await dot.waitFor({ state: 'detached', timeout: 2000 });
    await page.close();
  });

  await check('a nearby computer pairs through the code dialog: wrong code, try again, right code', async () => {
    const page = await openPage('');
    await page.getByRole('button', { name: 'Pair', exact: true }).click();
    await page.getByRole('heading', { name: 'Connecting to ThinkPad X1…' }).waitFor();
    await page.getByRole('heading', { name: 'Enter the pairing code' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Digit 1 of 6');
    await page.keyboard.type('x11111'); // the letter is dropped; five digits do not send
    assert.equal(await page.getByLabel('Digit 6 of 6').inputValue(), '');
    await page.keyboard.press('Backspace'); // empty sixth box: back to the fifth
    await page.keyboard.type('12');
    await page.getByRole('heading', { name: 'Checking the code…' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Cancel' }).isDisabled(), true);
    await page.keyboard.press('Escape');
    await page.getByRole('heading', { name: 'Pairing didn’t work' }).waitFor();
    await shot(page, 'dialog-pairing-failed');
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('heading', { name: 'Enter the pairing code' }).waitFor();
    assert.equal(await page.getByLabel('Digit 1 of 6').inputValue(), '');
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Digit 1 of 6');
    await page.evaluate(() => {
      const paste = new DataTransfer();
      paste.setData('text', '48 29 13');
      document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: paste, bubbles: true, cancelable: true }));
    });
    await page.getByRole('heading', { name: 'Paired with ThinkPad X1' }).waitFor();
    await shot(page, 'dialog-pairing-success');
    await page.getByRole('button', { name: 'Done' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByRole('article', { name: 'ThinkPad X1, Connected' }).waitFor();
    await page.close();
  });

  await check('the code boxes take the digits typed as they show, in a dialog opening or open', async () => {
    const pairing = (page, stage) => store(page, (stage) => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, pairing: { peerId: s.nearby[0].id, peerName: 'ThinkPad X1', peerOs: 'linux', role: 'initiator', stage } };
    }, stage);
    for (const before of [null, 'connecting']) {
      const page = await openPage('?still=1');
      if (before) {
        await pairing(page, before);
        await page.getByRole('heading', { name: 'Connecting to ThinkPad X1…' }).waitFor();
      }
      // Typed as soon as the boxes are there, before the page has drawn them.
      const release = await holdFrames(page);
      await pairing(page, 'enterCode');
      await page.getByLabel('Digit 1 of 6').waitFor();
      await page.keyboard.type('123');
      await release();
      await page.waitForFunction(() => document.activeElement?.classList.contains('box'));
      const boxes = page.getByRole('group', { name: 'Pairing code' }).locator('input');
      assert.deepEqual(await boxes.evaluateAll((all) => all.map((b) => b.value)), ['1', '2', '3', '', '', ''], `from ${before}`);
      assert.equal(await page.getByLabel('Digit 4 of 6').evaluate((b) => b === document.activeElement), true, `from ${before}`);
      await page.close();
    }
  });

  await check('pairing can be cancelled, and the shown code reads as two groups', async () => {
    const page = await openPage('?still=1');
    await page.getByRole('button', { name: 'Pair', exact: true }).click();
    await page.getByRole('heading', { name: 'Connecting to ThinkPad X1…' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await store(page, () => window.quollaPreviewStore.state.pairing), null);
    await store(page, () => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, pairing: { peerId: s.nearby[0].id, peerName: 'ThinkPad X1', peerOs: 'linux', role: 'responder', stage: 'showCode', code: '482-913' } };
    });
    await page.getByText('482 913').waitFor();
    await page.getByLabel('Pairing code 4 8 2 9 1 3').waitFor();
    await shot(page, 'dialog-pairing-code');
    await page.close();
  });

  await check('a success the engine drops closes when left alone, and stays for a user at its buttons', async () => {
    const page = await openPage('?still=1&pairing=success');
    const success = page.getByRole('heading', { name: /^Paired with/ });
    await success.waitFor();
    const kept = await store(page, () => window.quollaPreviewStore.state.pairing);
    // What the engine does a few seconds after a success.
    const drop = () => store(page, () => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, pairing: null };
    });
    await drop();
    await page.getByRole('dialog').waitFor({ state: 'detached' });

    await store(page, (pairing) => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, pairing };
    }, kept);
    await page.getByRole('button', { name: 'Arrange displays' }).focus();
    await drop();
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await success.isVisible(), true);
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.equal(await current(page), 'arrangement');
    await page.locator('.page-arrangement').waitFor();
    await page.close();
  });

  await check('add by address: a failure stays in the dialog, then a good address connects', async () => {
    const page = await openPage('');
    await page.getByRole('button', { name: 'Add by IP' }).click();
    const field = page.getByLabel('IP address or host name');
    await page.waitForFunction(() => document.activeElement?.id === 'ip-input');
    const connect = page.getByRole('button', { name: 'Connect' });
    for (const [text, ok] of [['', false], ['fe80::1', false], ['desk-pc:123456', false], ['[fe80::1]:9000', true], (['desk_pc', true])]) {
      await field.fill(text);
      assert.equal(await connect.isEnabled(), ok, text);
    }
    await page.keyboard.press('Enter');
    await page.getByRole('alert').getByText('“desk_pc” is not a valid address').waitFor();
    await shot(page, 'dialog-add-by-address');
    await field.fill(' 10.0.0.9 ');
    await connect.click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByText('at 10.0.0.9:24727 — pair it to start sharing.').waitFor();
    await page.close();
  });

  await check('a computer added by address pairs from the keyboard alone, told by one toast', async () => {
    const page = await openPage('?still=1');
    // As in the program, connecting by address opens the pairing; here the code stage is reached
    // just as the address dialog closes, as on a fast network.
    await store(page, () => {
      const s = window.quollaPreviewStore;
      const connect = s.api.connectAddress;
      s.api.connectAddress = async (address) => {
        await connect(address);
        await s.api.pairStart(s.nearby.find((p) => p.address?.startsWith(address)).id);
        await new Promise((done) => {
          const wait = () => (s.state.pairing?.stage === 'enterCode' ? done() : setTimeout(wait, 10));
          wait();
        });
      };
    });
    await page.getByRole('button', { name: 'Add by IP' }).click();
    await page.waitForFunction(() => document.activeElement?.id === 'ip-input');
    await page.keyboard.type('10.0.0.9');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Add a computer by address' }).waitFor({ state: 'detached' });
    const before = await store(page, () => Math.max(0, ...window.quollaPreviewStore.toasts.map((t) => t.id)));
    // The first box takes the focus as the code stage shows; the address dialog's going leaves
    // it there.
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Digit 1 of 6');
    await page.keyboard.type('482913');
    await page.getByRole('heading', { name: 'Paired with Linux workstation' }).waitFor();
    await page.getByRole('region', { name: 'Notifications' }).getByText('Paired with Linux workstation').waitFor();
    const told = await store(page, (n) => window.quollaPreviewStore.toasts.filter((t) => t.id > n).map((t) => t.title), before);
    assert.deepEqual(told, ['Paired with Linux workstation']);
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  await check('"Try again" after a failed connection by address reaches for the address again', async () => {
    const page = await openPage('?still=1');
    await store(page, () => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, pairing: { peerId: '', peerName: '10.0.0.7', peerOs: '', role: 'initiator', stage: 'failed', error: null } };
    });
    await page.getByText('Something interrupted the connection. Please try again.').waitFor();
    await page.getByRole('button', { name: 'Try again' }).click();
    await page.getByText('at 10.0.0.7:24727 — pair it to start sharing.').waitFor();
    await page.close();
  });

  await check('files go to a device from its menu and from the send picker', async () => {
    const page = await openPage('');
    await page.getByRole('button', { name: 'Studio PC options' }).click();
    await page.getByRole('menuitem', { name: 'Send files…' }).click();
    await page.getByText('Sending 3 files').waitFor();
    await store(page, () => window.quollaPreviewStore.openSendPicker(['/home/mina/a.txt', 'C:\\Users\\mina\\b.png', '/tmp/c', '/tmp/d', '/tmp/e']));
    await page.getByRole('heading', { name: 'Send 5 files' }).waitFor();
    await page.getByText('a.txt, b.png, c and 2 more').waitFor();
    assert.equal(await page.getByRole('radio', { name: /Living Room iMac/ }).isDisabled(), true);
    assert.equal(await page.getByRole('radio', { name: /Studio PC/ }).getAttribute('aria-checked'), 'true');
    await shot(page, 'dialog-send');
    await page.getByRole('button', { name: 'Send', exact: true }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByText('Sending 5 files').waitFor();
    assert.equal(await store(page, () => window.quollaPreviewStore.sendPaths), null);
    await page.close();
  });

  await check('a menu opened from the keyboard takes the arrow keys at once', async () => {
    const page = await openPage('?still=1');
    await page.getByRole('button', { name: 'Studio PC options' }).focus();
    // The arrow comes as soon as the menu is there, before the page has drawn it.
    const release = await holdFrames(page);
    await page.keyboard.press('Enter');
    await page.getByRole('menu').waitFor();
    await page.keyboard.press('ArrowDown');
    await release();
    await page.waitForFunction(() => document.querySelector('[role="menu"]')?.contains(document.activeElement));
    assert.equal(await page.getByRole('menuitem', { name: 'Pause sharing' }).evaluate((e) => e === document.activeElement), true);
    await page.close();
  });

  await check('a menu or dialog opened again as it closes takes the keyboard as on any open', async () => {
    const page = await openPage('?still=1');
    const focused = (locator) => locator.evaluate((e) => e === document.activeElement);
    // Opened to the end: closing then takes its whole time, not what the opening had reached.
    const opened = (selector) => page.waitForFunction((s) => document.querySelector(s)?.getAnimations().length === 0, selector);
    const button = page.getByRole('button', { name: 'Studio PC options' });
    const menu = page.getByRole('menu');
    const reopens = {
      'a double-click on its button': () => button.dblclick(),
      'Escape, then Enter at once': async () => {
        await page.keyboard.press('Escape');
        await page.keyboard.press('Enter');
      },
    };
    for (const [how, reopen] of Object.entries(reopens)) {
      await button.click();
      await opened('[role="menu"]');
      // The menu closes ten thousand times slower than its own: still closing as it opens again.
      const ownSpeed = await slowAnimations(page, 0.0001);
      await reopen();
      assert.equal(await button.getAttribute('aria-expanded'), 'true', how);
      await page.keyboard.press('ArrowDown');
      assert.equal(await focused(page.getByRole('menuitem', { name: 'Pause sharing' })), true, how);
      await page.keyboard.press('Escape');
      assert.equal(await button.getAttribute('aria-expanded'), 'false', how);
      assert.equal(await focused(button), true, how);
      await ownSpeed();
      await menu.waitFor({ state: 'detached' });
    }
    // A dialog the same way: its first field has the keyboard, and typing reaches it.
    const add = page.getByRole('button', { name: 'Add by IP' });
    const field = page.getByLabel('IP address or host name');
    await add.click();
    await page.waitForFunction(() => document.activeElement?.id === 'ip-input');
    await opened('[role="dialog"]');
    const ownSpeed = await slowAnimations(page, 0.0001);
    await page.keyboard.press('Escape');
    await add.press('Enter');
    await page.keyboard.type('10.0.0.9');
    assert.equal(await focused(field), true);
    assert.equal(await field.inputValue(), '10.0.0.9');
    await page.keyboard.press('Escape');
    await ownSpeed();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  await check('the send picker takes the arrow keys as it opens and keeps their choice across snapshots', async () => {
    const page = await openPage('?still=1');
    const republish = () => store(page, () => {
      const s = window.quollaPreviewStore;
      s.state = { ...s.state, peers: s.state.peers.map((p) => (p.paired ? { ...p, status: 'connected' } : { ...p })) };
    });
    await republish();
    // The key comes as soon as the dialog is there, before the page has drawn another frame, as
    // from a user typing ahead on a busy machine: the dialog has the keyboard already.
    const release = await holdFrames(page);
    await store(page, () => window.quollaPreviewStore.openSendPicker(['/home/mina/notes.txt']));
    await page.getByRole('heading', { name: 'Send notes.txt' }).waitFor();
    const chosen = (name) => page.getByRole('radio', { name, checked: true }).waitFor();
    await chosen(/Studio PC/);
    await page.keyboard.press('ArrowDown');
    await release();
    await chosen(/Living Room iMac/);
    // A snapshot that changes neither the focused nor the connected computers keeps the choice;
    // it is drawn by the time the store has taken it.
    await republish();
    assert.equal(await page.getByRole('radio', { name: /Living Room iMac/ }).getAttribute('aria-checked'), 'true');
    await page.keyboard.press('ArrowDown'); // wraps around
    await chosen(/Studio PC/);
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.close();
  });

  await check('unpairing asks first and ends in a toast', async () => {
    const page = await openPage('');
    await page.getByRole('button', { name: 'Living Room iMac options' }).click();
    await page.getByRole('menuitem', { name: 'Unpair…' }).click();
    await page.getByRole('heading', { name: 'Unpair Living Room iMac?' }).waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByRole('article', { name: /^Living Room iMac/ }).waitFor();
    await page.getByRole('button', { name: 'Living Room iMac options' }).click();
    await page.getByRole('menuitem', { name: 'Unpair…' }).click();
    await page.getByRole('button', { name: 'Unpair' }).click();
    await page.getByRole('status').getByText('Unpaired Living Room iMac').waitFor();
    await page.getByRole('article', { name: /^Living Room iMac/ }).waitFor({ state: 'detached' });
    await shot(page, 'toast');
    await page.close();
  });

  await check('a failed input hook shows one banner, not a banner and its warning', async () => {
    const page = await openPage('?still=1&os=linux');
    await store(page, () => {
      const s = window.quollaPreviewStore;
      s.state = {
        ...s.state,
        permissions: { accessibility: 'notRequired', capture: 'failed', detail: null },
        warnings: [{ id: 'capture', level: 'error', title: 'Input capture failed', body: 'The hook did not start.' }],
      };
    });
    await page.getByText('Keyboard and mouse sharing stopped').waitFor();
    await page.getByText('The input hook could not start. Restarting Quolla usually fixes this.').waitFor();
    assert.equal(await page.getByText('Input capture failed').count(), 0);
    await page.getByRole('button', { name: 'Open logs' }).waitFor();
    await shot(page, 'banner-capture');
    await page.close();
  });
}
