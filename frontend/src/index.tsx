// The page's entry: every window loads this page and picks its screen from
// ?window=. The save handshake is answered from the first moment, before a
// screen's module has even loaded.
import { installIdleCallback } from "./ui/idleCallback";
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { invoke, useTransport } from "./bridge/bridge";
import { installFlushHandshake } from "./bridge/flush";
import { WebkitTransport } from "./bridge/webkit";
import { screenFromSearch, type ScreenName } from "./screen";

export const APP_VERSION = "1.6.0";

installIdleCallback();

useTransport(new WebkitTransport());
installFlushHandshake();
// The first word over the bridge tells the desktop this page now answers
// save requests; until then it has nothing to save and is not waited for.
void invoke("plugin:app|version").catch(() => undefined);

const loaders: Record<ScreenName, () => Promise<ComponentType>> = {
  main: () => import("./main/MainScreen").then((m) => m.MainScreen),
  capture: () => import("./capture/CaptureScreen").then((m) => m.CaptureScreen),
  quick: () => import("./quick/QuickScreen").then((m) => m.QuickScreen),
  chat: () => import("./chat/ChatScreen").then((m) => m.ChatScreen),
};

const screen = screenFromSearch(window.location.search);
document.documentElement.dataset.window = screen;
document.title = screen === "main" ? "velkin" : `velkin ${screen}`;

const container = document.getElementById("root");
if (!container) throw new Error("the page has no #root element");

loaders[screen]().then(
  (Screen) => {
    performance.mark("velkin:screen-loaded");
    createRoot(container).render(
      <StrictMode>
        <Screen />
      </StrictMode>,
    );
  },
  (err: unknown) => {
    container.textContent = `The ${screen} screen could not load: ${err instanceof Error ? err.message : String(err)}`;
  },
);
