// A set of back-end listeners removed together, including those whose
// registration is still on its way when the set is closed.
import type { UnlistenFn } from "./bridge";

export interface ListenerSet {
  add(registration: Promise<UnlistenFn>): void;
  removeAll(): void;
}

export function listenerSet(): ListenerSet {
  let closed = false;
  const unlisteners: UnlistenFn[] = [];
  return {
    add(registration) {
      registration
        .then((un) => (closed ? un() : unlisteners.push(un)))
        .catch((e) => console.error("Failed to listen:", e));
    },
    removeAll() {
      closed = true;
      unlisteners.splice(0).forEach((un) => un());
    },
  };
}
