// Names the page's commands and events, and checks what the shell hands back before the
// store keeps it.

export const eventNames = {
  state: 'quolla://state',
  pointer: 'quolla://pointer',
  toast: 'quolla://toast',
  sendRequest: 'quolla://send-request',
};

export const pageIds = ['devices', 'arrangement', 'transfers', 'settings'];

// Command name, api member and the argument keys the page passes, in order.
const commands = [
  ['get_state', 'getState'],
  ['get_settings', 'getSettings'],
  ['set_settings', 'setSettings', 'settings'],
  ['get_app_info', 'getAppInfo'],
  ['key_table', 'keyTable'],
  ['take_send_request', 'takeSendRequest'],
  ['pair_start', 'pairStart', 'peerId'],
  ['pair_submit', 'pairSubmit', 'code'],
  ['pair_cancel', 'pairCancel'],
  ['unpair', 'unpair', 'peerId'],
  ['set_peer_enabled', 'setPeerEnabled', 'peerId', 'enabled'],
  ['set_layout', 'setLayout', 'positions'],
  ['send_files', 'sendFiles', 'peerId', 'paths'],
  ['cancel_transfer', 'cancelTransfer', 'id'],
  ['answer_transfer', 'answerTransfer', 'id', 'accept'],
  ['clear_transfers', 'clearTransfers'],
  ['reveal_path', 'revealPath', 'path'],
  ['open_save_dir', 'openSaveDir'],
  ['toggle_lock', 'toggleLock'],
  ['toggle_pause', 'togglePause'],
  ['request_permissions', 'requestPermissions'],
  ['open_permission_settings', 'openPermissionSettings'],
  ['connect_address', 'connectAddress', 'address'],
  ['regenerate_identity', 'regenerateIdentity'],
  ['open_logs', 'openLogs'],
  ['quit_app', 'quitApp'],
];

// The command client: one member per command, taking its arguments in the order above.
// `api.pairStart(id)` calls pair_start with { peerId: id }.
export function createApi(invoke) {
  const api = {};
  for (const [name, member, ...keys] of commands) {
    api[member] = (...values) => invoke(name, Object.fromEntries(keys.map((k, i) => [k, values[i]])));
  }
  return api;
}

// Subscriptions to the shell's four events; each handler gets the payload alone.
export function createEvents(listen) {
  return {
    onState: (handler) => listen(eventNames.state, handler),
    onPointer: (handler) => listen(eventNames.pointer, handler),
    onToast: (handler) => listen(eventNames.toast, handler),
    onSendRequest: (handler) => listen(eventNames.sendRequest, handler),
  };
}

// The failure's text as the user sees it.
export function errorText(failure) {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    const text = JSON.stringify(failure);
    if (typeof text === 'string') return text;
  } catch {
    // fall through
  }
  return 'Something went wrong';
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';

function fail(what) {
  throw new Error(`The shell sent ${what} the page cannot read.`);
}

// A snapshot the views can walk without guarding every field.
export function checkState(state) {
  const listsOk = ['peers', 'transfers', 'warnings'].every((k) => Array.isArray(state?.[k]));
  const recordsOk = ['me', 'layout', 'focus', 'permissions', 'stats'].every((k) => isObject(state?.[k]));
  if (!isObject(state) || !listsOk || !recordsOk) fail('a state');
  return state;
}

export function checkSettings(settings) {
  if (!isObject(settings) || !isObject(settings.general)) fail('settings');
  return settings;
}

export function checkInfo(info) {
  if (!isObject(info) || !isText(info.os) || !isText(info.version)) fail('app information');
  return info;
}

export function checkKeys(keys) {
  if (!Array.isArray(keys)) fail('a key table');
  return keys.filter((k) => isObject(k) && Number.isInteger(k.hid) && isText(k.label));
}

export function checkPaths(paths) {
  return Array.isArray(paths) ? paths.filter(isText) : [];
}

export function checkPointer(p) {
  return isObject(p) && isText(p.device) && Number.isFinite(p.x) && Number.isFinite(p.y);
}

const toastKinds = ['info', 'success', 'warn', 'error'];

export function checkToast(t) {
  if (!isObject(t) || !isText(t.title)) return null;
  return {
    kind: toastKinds.includes(t.kind) ? t.kind : 'info',
    title: t.title,
    body: isText(t.body) && t.body ? t.body : undefined,
  };
}
