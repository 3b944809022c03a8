// Checks on what is typed into the network settings.

// A bracketed IPv6 address, or a name or IPv4 address, with an optional port.
const addressPattern = /^(\[[0-9a-fA-F:]+\]|[\w.-]+)(:\d{1,5})?$/;

export const isManualAddress = (text) => addressPattern.test(text);

export function isPortText(text) {
  if (!/^\d+$/.test(text)) return false;
  const port = Number(text);
  return port >= 1024 && port <= 65535;
}
