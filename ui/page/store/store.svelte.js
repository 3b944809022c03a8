// The page's one store: everything the views show, and the operations they call.
// Views read its fields and call its methods; only the store talks to the bridge.

import {
  checkInfo,
  checkKeys,
  checkPaths,
  checkPointer,
  checkSettings,
  checkState,
  checkToast,
  createApi,
  createEvents,
  errorText,
  pageIds,
} from './api.js';

const autosaveDelayMs = 300;
const savedShownMs = 1800;
const toastMs = 5200;
const errorToastExtraMs = 3000;
const sendingToastMs = 3200;
const maxToasts = 4;

const idleDrag = () => ({ active: false, target: null, count: 0 });

export class PageStore {
  // Replaced whole: views see a change only when the field is assigned.
  state = $state.raw(null);
  info = $state.raw(null);
  keys = $state.raw([]);
  pointer = $state.raw(null);
  confirmReq = $state.raw(null);
  sendPaths = $state.raw(null);
  // Observed deeply: nested edits are changes.
  settings = $state(null);
  toasts = $state([]);
  dismissedWarnings = $state([]);
  drag = $state(idleDrag());

  loadError = $state(null);
  page = $state('devices');
  section = $state('general');
  saveStatus = $state('idle');
  systemDark = $state(true);
  addByIpOpen = $state(false);

  os = $derived(this.info?.os ?? this.state?.me?.os ?? 'macos');
  me = $derived(this.state?.me ?? null);
  peers = $derived(this.state?.peers ?? []);
  paired = $derived(this.peers.filter((p) => p.paired));
  nearby = $derived(this.peers.filter((p) => !p.paired));
  connected = $derived(this.paired.filter((p) => p.status === 'connected' && p.enabled));
  focusPeer = $derived.by(() => {
    const focus = this.state?.focus;
    if (focus?.kind !== 'remote') return null;
    return this.peers.find((p) => p.id === focus.peerId) ?? null;
  });
  controlledBy = $derived(this.peers.find((p) => p.controllingMe) ?? null);
  activeTransferCount = $derived(
    (this.state?.transfers ?? []).filter((t) => ['active', 'pending', 'awaiting'].includes(t.state))
      .length,
  );
  theme = $derived.by(() => {
    const chosen = this.settings?.general?.theme ?? 'system';
    if (chosen === 'dark' || chosen === 'light') return chosen;
    return this.systemDark ? 'dark' : 'light';
  });
  reduceMotion = $derived(this.settings?.general?.reduceMotion === true);
  translucent = $derived(
    this.info?.windowEffects === true && this.settings?.general?.translucentWindow === true,
  );
  warnings = $derived(
    (this.state?.warnings ?? []).filter((w) => !this.dismissedWarnings.includes(w.id)),
  );
  ready = $derived(Boolean(this.state && this.settings && this.info));

  #lastSaved = '';
  #autosaveTimer = null;
  #savedTimer = null;
  #saving = null;
  #saveAgain = false;
  #toastSeq = 0;

  constructor(bridge, { monoNow = () => performance.now(), elementAt, doc = globalThis.document } = {}) {
    this.bridge = bridge;
    this.doc = doc;
    this.api = createApi((name, args) => bridge.invoke(name, args));
    this.apiEvents = createEvents((name, handler) => bridge.listen(name, handler));
    this.inApp = bridge.inApp;
    this.monoNow = monoNow;
    this.elementAt = elementAt ?? ((x, y) => globalThis.document?.elementFromPoint(x, y));
  }

  get lastSaved() {
    return this.#lastSaved;
  }

  async init() {
    try {
      const events = this.apiEvents;
      await Promise.all([
        events.onState((s) => this.#takeState(s)),
        events.onPointer((p) => {
          if (checkPointer(p)) this.pointer = { device: p.device, x: p.x, y: p.y, t: this.monoNow() };
        }),
        events.onToast((t) => {
          const toast = checkToast(t);
          if (toast) this.toast(toast);
        }),
        events.onSendRequest((r) => {
          const paths = checkPaths(r?.paths);
          if (paths.length) this.openSendPicker(paths);
        }),
        this.bridge.onFileDrag((e) => this.handleFileDrag(e)),
      ]);
      // While the window is hidden the shell sends no pointer notices; shown again, the page
      // asks for the state as it is now.
      this.doc?.addEventListener('visibilitychange', () => {
        if (this.doc.visibilityState === 'visible') this.#refreshState();
      });
      const [state, settings, info, keys] = await Promise.all([
        this.api.getState(),
        this.api.getSettings(),
        this.api.getAppInfo(),
        this.api.keyTable(),
      ]);
      this.info = checkInfo(info);
      this.keys = checkKeys(keys);
      this.#lastSaved = JSON.stringify(checkSettings(settings));
      this.settings = settings;
      this.state = checkState(state);
      const handedOver = checkPaths(await this.api.takeSendRequest());
      if (handedOver.length) this.openSendPicker(handedOver);
      const hints = await this.bridge.hints();
      if (hints?.page && pageIds.includes(hints.page)) this.page = hints.page;
      if (typeof hints?.section === 'string') this.section = hints.section;
    } catch (failure) {
      this.loadError = errorText(failure);
    }
  }

  async #refreshState() {
    try {
      this.#takeState(await this.api.getState());
    } catch {
      // The next snapshot the engine sends brings it.
    }
  }

  #takeState(snapshot) {
    try {
      this.state = checkState(snapshot);
    } catch {
      // A snapshot the views cannot read is dropped; the last good one stays.
    }
  }

  // Autosave. The root view calls this with the JSON text of the settings after every change.
  settingsChanged(json) {
    if (json === this.#lastSaved) return;
    clearTimeout(this.#autosaveTimer);
    this.saveStatus = 'saving';
    this.#autosaveTimer = setTimeout(() => this.flushSettings(), autosaveDelayMs);
  }

  // Saves now. One save is under way at a time: a flush asked for meanwhile runs after it, so an
  // edit made during a save is never lost and results arrive in order. The promise settles once
  // the settings as they stand are saved (or failed).
  flushSettings() {
    clearTimeout(this.#autosaveTimer);
    if (this.#saving) {
      this.#saveAgain = true;
      return this.#saving;
    }
    this.#saving = (async () => {
      do {
        this.#saveAgain = false;
        await this.#saveOnce();
      } while (this.#saveAgain);
    })().finally(() => {
      this.#saving = null;
    });
    return this.#saving;
  }

  async #saveOnce() {
    if (!this.settings) return;
    const sent = JSON.stringify(this.settings);
    if (sent === this.#lastSaved) {
      if (this.saveStatus === 'saving') this.saveStatus = 'idle';
      return;
    }
    this.saveStatus = 'saving';
    let stored;
    try {
      stored = checkSettings(await this.api.setSettings(JSON.parse(sent)));
    } catch (failure) {
      this.saveStatus = 'error';
      this.toast({ kind: 'error', title: 'Couldn’t save settings', body: errorText(failure) });
      return;
    }
    this.#lastSaved = JSON.stringify(stored);
    // Clamped or trimmed values show at once, unless the user edited meanwhile: then the newer
    // edits stand and their own save follows.
    if (JSON.stringify(this.settings) === sent) this.settings = stored;
    this.saveStatus = 'saved';
    clearTimeout(this.#savedTimer);
    this.#savedTimer = setTimeout(() => {
      if (this.saveStatus === 'saved') this.saveStatus = 'idle';
    }, savedShownMs);
  }

  toast(t, ms = toastMs) {
    const id = ++this.#toastSeq;
    this.toasts.push({ kind: t.kind, title: t.title, body: t.body, id });
    if (this.toasts.length > maxToasts) this.toasts.splice(0, this.toasts.length - maxToasts);
    setTimeout(() => this.dismissToast(id), t.kind === 'error' ? ms + errorToastExtraMs : ms);
    return id;
  }

  dismissToast(id) {
    const at = this.toasts.findIndex((t) => t.id === id);
    if (at >= 0) this.toasts.splice(at, 1);
  }

  ask(request) {
    if (this.confirmReq) this.answer(false);
    return new Promise((resolve) => {
      this.confirmReq = { ...request, resolve };
    });
  }

  answer(value) {
    const open = this.confirmReq;
    this.confirmReq = null;
    open?.resolve(value);
  }

  // Runs a view's action; a failure becomes an error toast with the shell's text.
  async run(action, title = 'Something went wrong') {
    try {
      await (typeof action === 'function' ? action() : action);
      return true;
    } catch (failure) {
      this.toast({ kind: 'error', title, body: errorText(failure) });
      return false;
    }
  }

  go(page, section) {
    this.page = page;
    if (section) this.section = section;
  }

  peer(id) {
    return this.peers.find((p) => p.id === id);
  }

  pickFiles(title = 'Choose files to send') {
    return this.bridge.pickFiles(title);
  }

  pickFolder(current) {
    return this.bridge.pickFolder(current || undefined, 'Choose where received files go');
  }

  async sendTo(peerId, paths) {
    if (!paths?.length) return;
    const p = this.peer(peerId);
    if (p && !(p.status === 'connected' && p.enabled)) {
      this.toast({
        kind: 'warn',
        title: `${p.name} isn’t connected`,
        body: 'Files can only go to computers that are online.',
      });
      return;
    }
    const sent = await this.run(() => this.api.sendFiles(peerId, paths), 'Couldn’t send files');
    if (!sent) return;
    const count = paths.length === 1 ? 'Sending 1 file' : `Sending ${paths.length} files`;
    this.toast(
      { kind: 'info', title: count, body: `to ${p ? p.name : 'the other computer'}` },
      sendingToastMs,
    );
  }

  async sendAnywhere(paths) {
    if (!paths?.length) return;
    if (this.connected.length === 0) {
      this.toast({
        kind: 'warn',
        title: 'No computers connected',
        body: 'Connect another computer to send files.',
      });
    } else if (this.connected.length === 1) {
      await this.sendTo(this.connected[0].id, paths);
    } else {
      this.openSendPicker(paths);
    }
  }

  openSendPicker(paths) {
    this.sendPaths = paths;
  }

  async chooseAndSend(peerId) {
    const paths = await this.pickFiles();
    if (!paths?.length) return;
    if (peerId) await this.sendTo(peerId, paths);
    else await this.sendAnywhere(paths);
  }

  dropTargetAt(x, y) {
    const hit = this.elementAt(x, y)?.closest?.('[data-drop]');
    return hit ? hit.getAttribute('data-drop') : null;
  }

  handleFileDrag(event) {
    switch (event.type) {
      case 'enter':
        this.drag = {
          active: true,
          target: this.dropTargetAt(event.x, event.y),
          count: event.paths?.length ?? 0,
        };
        break;
      case 'over': {
        if (!this.drag.active) this.drag.active = true;
        const target = this.dropTargetAt(event.x, event.y);
        if (target !== this.drag.target) this.drag.target = target;
        break;
      }
      case 'leave':
        this.drag = idleDrag();
        break;
      case 'drop': {
        const target = this.dropTargetAt(event.x, event.y);
        this.drag = idleDrag();
        if (this.state?.pairing || !event.paths?.length) return;
        if (target?.startsWith('peer:')) this.sendTo(target.slice('peer:'.length), event.paths);
        else this.sendAnywhere(event.paths);
        break;
      }
    }
  }
}
