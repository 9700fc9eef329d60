// The documents panel: a PDF of the vault becomes an editable DOCX copy in
// the vault's storage (a real ZIP package whose document holds the PDF's
// text), and an RTF file, which needs LibreOffice, shows the core's sentence
// saying it is not installed (the launch's PATH has no soffice).
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { inflateRawSync } from "node:zlib";
import { By, DEADLINE_MS, have, launch, mainScreen, missingPrerequisite, runCommand, until, waitFor } from "./harness.ts";

const missing = missingPrerequisite();

/** A one-page PDF that shows `line` in Helvetica, with a correct cross-reference table. */
function pdfShowing(line: string): string {
  const stream = `BT /F1 18 Tf 72 720 Td (${line}) Tj ET`;
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) out += `${String(at).padStart(10, "0")} 00000 n \n`;
  return `${out}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

/**
 * The named entry of a ZIP package, read through its central directory (so
 * a package without one fails here).
 */
function zipEntry(zip: Buffer, name: string): string {
  const end = zip.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  assert.ok(end >= 0, "the package has an end of central directory");
  let at = zip.readUInt32LE(end + 16);
  for (let i = 0; i < zip.readUInt16LE(end + 10); i++) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, "a central directory entry");
    const method = zip.readUInt16LE(at + 10);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const local = zip.readUInt32LE(at + 42);
    const entry = zip.toString("utf8", at + 46, at + 46 + nameLength);
    if (entry === name) {
      const data = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const bytes = zip.subarray(data, data + size);
      return (method === 8 ? inflateRawSync(bytes) : bytes).toString("utf8");
    }
    at += 46 + nameLength + zip.readUInt16LE(at + 30) + zip.readUInt16LE(at + 32);
  }
  throw new Error(`no ${name} in the package`);
}

const SOFFICE = have("soffice") || have("libreoffice") || existsSync("/usr/lib/libreoffice/program/soffice");

test("the documents panel makes a DOCX of a PDF and says LibreOffice is missing for an RTF", { skip: missing ?? false, timeout: 240_000 }, async () => {
  const app = await launch({
    "Vault/Field report.pdf": pdfShowing("Seven egrets roosting by the weir"),
    "Vault/Old minutes.rtf": "{\\rtf1\\ansi Minutes of the spring meeting.\\par}\n",
  });
  const { driver } = app;
  try {
    await mainScreen(driver);
    await runCommand(driver, "Open Documents");
    const convert = (name: string) => driver.wait(until.elementLocated(By.css(`button[aria-label="Convert ${name} to DOCX"]`)), DEADLINE_MS);

    (await convert("Field report.pdf")).click();
    const done = await driver.wait(
      until.elementLocated(By.xpath('//*[@data-testid="document-row"][contains(., "Field report.pdf")]//*[@data-testid="convert-outcome"][not(contains(., "Working"))]')),
      DEADLINE_MS,
    );
    const said = await done.getText();
    const copy = /Editable copy: (\S.*\.docx)/.exec(said)?.[1];
    assert.ok(copy, `the copy is named: ${said}`);
    const file = path.join(app.vault, copy);
    const docx = await waitFor(`${file} on disk`, DEADLINE_MS, () => (existsSync(file) ? readFileSync(file) : null));
    assert.match(zipEntry(docx, "word/document.xml"), /Seven egrets roosting by the weir/);
    assert.match(zipEntry(docx, "[Content_Types].xml"), /wordprocessingml/);
    // The copy is a file of the vault the panel offers to open.
    await driver.wait(until.elementLocated(By.xpath(`//*[@data-testid="convert-outcome"]//button[normalize-space(.)="Open"]`)), DEADLINE_MS);

    if (!SOFFICE) {
      (await convert("Old minutes.rtf")).click();
      const refusal = await driver.wait(
        until.elementLocated(By.xpath('//*[@data-testid="document-row"][contains(., "Old minutes.rtf")]//*[@data-testid="convert-outcome"][@role="alert"]')),
        DEADLINE_MS,
      );
      assert.equal(
        await refusal.getText(),
        "start the system document converter: LibreOffice is not installed on this computer (soffice was not found)",
      );
    }
    await app.screenshot("e2e-documents");
  } catch (err) {
    await app.screenshot("e2e-documents-failed").catch(() => undefined);
    throw new Error(`${err instanceof Error ? err.message : String(err)}\n${app.story()}`);
  } finally {
    await app.close();
  }
});
