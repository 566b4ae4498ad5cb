import { render } from "preact";
import { windowBridge } from "./bridge";
import { App } from "./components/App";
import { createAppStore } from "./store";

render(<App store={createAppStore()} bridge={windowBridge} />, document.getElementById("app")!);
