import assert from "node:assert/strict";
import { test } from "node:test";
import { screenFromSearch } from "../../src/screen.ts";

test("the window parameter picks the screen; anything else is the main screen", () => {
  const cases: [string, string][] = [
    ["?window=capture", "capture"],
    ["?window=quick", "quick"],
    ["?window=chat", "chat"],
    ["", "main"],
    ["?window=main", "main"],
    ["?window=Chat", "main"],
    ["?window=QUICK", "main"],
    ["?window=chat%20", "main"],
    ["?window=", "main"],
    ["?window=toString", "main"],
    ["?other=chat", "main"],
    ["?window=capture&window=chat", "capture"],
  ];
  for (const [search, want] of cases) assert.equal(screenFromSearch(search), want, search);
});
