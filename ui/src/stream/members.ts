// Member names of parsed answers are data: "__proto__", "constructor" or
// "prototype" are members like any other, as JSON.parse makes them.

/** Sets `key` on `target` as an own member; plain assignment would set the prototype for "__proto__". */
export function setMember(target: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, writable: true, enumerable: true, configurable: true });
}
