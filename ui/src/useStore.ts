import { useLayoutEffect, useReducer, useRef } from "preact/hooks";
import type { StoreApi } from "zustand/vanilla";

// Binds a component to one selected value of a vanilla store: it re-renders
// only when that value changes (Object.is), the way zustand's own React hook does.
export function useStoreValue<S, T>(store: StoreApi<S>, selector: (state: S) => T): T {
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const value = selector(store.getState());
  const latest = useRef({ selector, value });
  latest.current = { selector, value };

  useLayoutEffect(() => {
    const check = () => {
      const { selector: select, value: shown } = latest.current;
      if (!Object.is(select(store.getState()), shown)) rerender(undefined);
    };
    // The store may have changed between render and subscription.
    check();
    return store.subscribe(check);
  }, [store]);

  return value;
}
