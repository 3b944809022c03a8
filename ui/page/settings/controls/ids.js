// Element ids for rows and lists that are not given one: a prefix and six base-36 characters.
export function makeId(prefix) {
  return `${prefix}-${Math.random().toString(36).slice(2, 8).padEnd(6, '0')}`;
}
