// Pictures for a chat message: which files are taken and why the others are
// not, and the data address a picture travels as.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { MAX_CHAT_IMAGES, MAX_CHAT_IMAGE_BYTES, imageFiles, readChatImages, screenImages } from "../../src/chat/images.ts";

describe("chat pictures", () => {
  test("files are screened by type, size and how many the message already has", () => {
    const cases: { name: string; files: { name: string; type: string; size: number }[]; already: number; accepted: number[]; refusals: RegExp[] }[] = [
      { name: "every kind the models read", files: ["png", "jpeg", "gif", "webp"].map((t) => ({ name: `a.${t}`, type: `image/${t}`, size: 10 })), already: 0, accepted: [0, 1, 2, 3], refusals: [] },
      { name: "upper-case types", files: [{ name: "A.PNG", type: "IMAGE/PNG", size: 1 }], already: 0, accepted: [0], refusals: [] },
      { name: "not a picture the models read", files: [{ name: "doc.pdf", type: "application/pdf", size: 1 }, { name: "v.svg", type: "image/svg+xml", size: 1 }], already: 0, accepted: [], refusals: [/^doc\.pdf is not a PNG/, /^v\.svg is not a PNG/] },
      { name: "at the size limit and just over", files: [{ name: "edge.png", type: "image/png", size: MAX_CHAT_IMAGE_BYTES }, { name: "big.png", type: "image/png", size: MAX_CHAT_IMAGE_BYTES + 1 }], already: 0, accepted: [0], refusals: [/^big\.png is larger than 10 MB/] },
      { name: "the last free place, then none", files: [{ name: "x.png", type: "image/png", size: 1 }, { name: "y.png", type: "image/png", size: 1 }], already: MAX_CHAT_IMAGES - 1, accepted: [0], refusals: [/at most 6 pictures; y\.png/] },
      { name: "a pasted picture has no name", files: [{ name: "", type: "text/plain", size: 1 }], already: 0, accepted: [], refusals: [/^pasted image is not/] },
    ];
    for (const c of cases) {
      const got = screenImages(c.files, c.already);
      assert.deepEqual(got.accepted, c.accepted, c.name);
      assert.equal(got.refusals.length, c.refusals.length, c.name);
      got.refusals.forEach((r, i) => assert.match(r, c.refusals[i]!, c.name));
    }
  });

  test("a picture is read whole into a data address of its type; refused files are not read", async () => {
    const bytes = new Uint8Array(70_000).map((_, i) => i % 251);
    const png = new File([bytes], "shot.png", { type: "image/png" });
    const text = new File(["hello"], "notes.txt", { type: "text/plain" });
    const { images, refusals } = await readChatImages([text, png], 0);
    assert.equal(images.length, 1);
    assert.equal(images[0]!.name, "shot.png");
    assert.ok(images[0]!.dataUrl.startsWith("data:image/png;base64,"));
    assert.deepEqual(new Uint8Array(Buffer.from(images[0]!.dataUrl.split(",")[1]!, "base64")), bytes);
    assert.equal(refusals.length, 1);
    assert.deepEqual(imageFiles([text, png]), [png]);
  });
});
