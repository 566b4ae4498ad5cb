import { createContext } from "preact";
import { useContext } from "preact/hooks";
import type { Bridge } from "../bridge";
import type { AppState, AppStore } from "../store";
import { useStoreValue } from "../useStore";

export interface AppServices {
  store: AppStore;
  bridge: Bridge;
}

export const AppContext = createContext<AppServices | null>(null);

export function useServices(): AppServices {
  const services = useContext(AppContext);
  if (!services) throw new Error("AppContext is missing");
  return services;
}

export function useAppState<T>(selector: (state: AppState) => T): T {
  return useStoreValue(useServices().store, selector);
}

// The store's operations never change, so components may take them once.
export function useActions(): AppState {
  return useServices().store.getState();
}
