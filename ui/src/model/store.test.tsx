// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { createStore, shallowEqual, useStoreSelector, type Store } from "./store";

afterEach(cleanup);

describe("shallowEqual", () => {
  const shared = { x: 1 };
  it.each([
    ["the same value", 1, 1, true],
    ["NaN and NaN", NaN, NaN, true],
    ["records with equal values", { a: 1, b: "x", c: shared }, { a: 1, b: "x", c: shared }, true],
    ["records with an equal but other nested record", { c: { x: 1 } }, { c: { x: 1 } }, false],
    ["a value that differs", { a: 1, b: 2 }, { a: 1, b: 3 }, false],
    ["a key more", { a: 1 }, { a: 1, b: undefined }, false],
    ["other keys, same count", { a: undefined }, { b: undefined }, false],
    ["null and a record", null, {}, false],
    ["a record and null", {}, null, false],
  ])("%s", (_name, a, b, equal) => {
    expect(shallowEqual(a, b)).toBe(equal);
  });
});

describe("useStoreSelector", () => {
  interface S {
    count: number;
    text: string;
    list: number[];
  }

  function renderSlice<T>(store: Store<S>, select: (s: S) => T) {
    const seen: T[] = [];
    function Probe() {
      seen.push(useStoreSelector(store, select));
      return null;
    }
    render(<Probe />);
    return seen;
  }

  it("renders again only when its slice changes", () => {
    const store = createStore<S>({ count: 0, text: "", list: [] });
    const seen = renderSlice(store, (s) => ({ count: s.count, empty: s.text === "" }));
    act(() => store.set({ list: [1] }));
    act(() => store.set({ text: "" }));
    expect(seen).toEqual([{ count: 0, empty: true }]);
    act(() => store.set({ count: 1 }));
    act(() => store.set({ text: "a" }));
    act(() => store.set({ text: "ab" }));
    expect(seen).toEqual([
      { count: 0, empty: true },
      { count: 1, empty: true },
      { count: 1, empty: false },
    ]);
  });

  it("follows a slice that is a value of the state", () => {
    const store = createStore<S>({ count: 0, text: "", list: [] });
    const seen = renderSlice(store, (s) => s.list);
    const list = [2];
    act(() => store.set({ count: 5 }));
    act(() => store.set({ list }));
    expect(seen).toEqual([[], list]);
    expect(seen[1]).toBe(list);
  });
});
