// The action table of the window: the name of a clicked button's `data-action` decides which
// handler runs. Pages and feature modules add their names when they are made.
const exact = new Map();
const prefixes = [];

// `handlers`: action name -> async (el, name) => ...
export function defineActions(handlers) {
  for (const [name, handler] of Object.entries(handlers)) exact.set(name, handler);
}

// Every action whose name begins with `prefix` (the rental module's "rental-", the forum's
// "community-", the chat desk's "desk-").
export function defineActionPrefix(prefix, handler) {
  prefixes.push({ prefix, handler });
}

export function handlerOf(name) {
  if (exact.has(name)) return exact.get(name);
  const found = prefixes.find((p) => name.startsWith(p.prefix));
  return found ? found.handler : null;
}
