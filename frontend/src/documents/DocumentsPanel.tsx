// Documents: Word, RTF, OpenDocument and PDF files of the vault turned into
// editable DOCX copies; the open note kept as a PDF copy; files copied in the
// file manager brought into the vault (drops on the window are imported by
// the main screen and show up here). Every refusal shows the core's
// sentence, such as the one that says the converter is not installed.
import "./documents.css";
import { useMemo, useState } from "react";
import { invoke, sentenceOf } from "../bridge/bridge";
import { flushAll } from "../bridge/flush";
import { attempt, noteById, refreshList, useApp } from "../main/app";
import { exportNotePdfTo } from "../main/operations";
import { isRetired } from "../main/listing";
import { baseName, importCopiedFiles, isConvertible, pdfNameFor } from "./files";

type Outcome = { kind: "done"; text: string; copy: string } | { kind: "error"; text: string } | { kind: "busy" };

function CopyActions({ copy }: { copy: string }) {
  return (
    <span className="row documents-copy-actions">
      <button type="button" onClick={() => void attempt(() => invoke("corpus_open_file", { id: copy }))}>
        Open
      </button>
      <button type="button" onClick={() => void attempt(() => invoke("corpus_reveal_file", { id: copy }))}>
        Show in folder
      </button>
    </span>
  );
}

function OutcomeLine({ outcome, testid }: { outcome: Outcome | undefined; testid: string }) {
  if (!outcome) return null;
  if (outcome.kind === "busy") {
    return (
      <p role="status" className="muted" data-testid={testid}>
        Working…
      </p>
    );
  }
  if (outcome.kind === "error") {
    return (
      <p role="alert" className="error-text" data-testid={testid}>
        {outcome.text}
      </p>
    );
  }
  return (
    <p role="status" className="row wrap" data-testid={testid}>
      <span>{outcome.text}</span>
      <CopyActions copy={outcome.copy} />
    </p>
  );
}

export function DocumentsPanel() {
  const notes = useApp((s) => s.notes);
  const openId = useApp((s) => s.openId);
  const open = openId ? noteById(openId) : undefined;
  const [outcomes, setOutcomes] = useState<Record<string, Outcome>>({});
  const [pdf, setPdf] = useState<Outcome | undefined>();
  const [pasted, setPasted] = useState<Outcome | undefined>();

  const documents = useMemo(
    () => notes.filter((n) => n.kind === "file" && isConvertible(n.id) && !isRetired(n)).sort((a, b) => b.updatedAt - a.updatedAt),
    [notes],
  );

  const convert = async (id: string) => {
    setOutcomes((o) => ({ ...o, [id]: { kind: "busy" } }));
    try {
      const copy = await invoke("corpus_convert_document", { id });
      setOutcomes((o) => ({ ...o, [id]: { kind: "done", text: `Editable copy: ${copy}`, copy } }));
      await refreshList();
    } catch (err) {
      setOutcomes((o) => ({ ...o, [id]: { kind: "error", text: sentenceOf(err) } }));
    }
  };

  const exportPdf = async () => {
    const note = open && open.kind === "note" ? open : undefined;
    if (!note) return;
    setPdf({ kind: "busy" });
    try {
      // The copy is made from what is on disk: write what was just typed first.
      await flushAll();
      const copy = await invoke("corpus_export_note_pdf", { id: note.id, name: pdfNameFor(note.title), title: note.title });
      setPdf({ kind: "done", text: `PDF copy saved in the vault as ${copy}`, copy });
      await refreshList();
    } catch (err) {
      setPdf({ kind: "error", text: sentenceOf(err) });
    }
  };

  const pasteFiles = async () => {
    setPasted({ kind: "busy" });
    try {
      const { imported, failures } = await importCopiedFiles();
      if (imported.length === 0 && failures.length === 0) {
        setPasted({ kind: "error", text: "No copied files to bring in. Copy files in the file manager first, then try again." });
        return;
      }
      await refreshList();
      if (failures.length > 0) setPasted({ kind: "error", text: failures.join(" ") });
      else setPasted({ kind: "done", text: `Brought in ${imported.map(baseName).join(", ")}.`, copy: imported[imported.length - 1]! });
    } catch (err) {
      setPasted({ kind: "error", text: sentenceOf(err) });
    }
  };

  return (
    <div className="documents" data-testid="documents-panel">
      <section aria-labelledby="documents-import">
        <h3 id="documents-import">Make an editable copy</h3>
        <p className="muted">
          Word (.doc), RTF, OpenDocument (.odt) and PDF files of the vault become editable DOCX copies in Storage; the
          original stays as it is. Drop files on the window or paste copied files to bring them in.
        </p>
        <p className="row">
          <button type="button" onClick={() => void pasteFiles()} data-testid="paste-files">
            Paste copied files
          </button>
        </p>
        <OutcomeLine outcome={pasted} testid="paste-outcome" />
        {documents.length === 0 ? (
          <p className="muted" data-testid="no-documents">
            No DOC, RTF, ODT or PDF files in this vault yet.
          </p>
        ) : (
          <ul className="documents-list" aria-label="Documents that can be converted">
            {documents.map((d) => (
              <li key={d.id} className="documents-item" data-testid="document-row">
                <div className="row">
                  <span className="grow truncate" title={d.id}>
                    {baseName(d.id)}
                  </span>
                  <button
                    type="button"
                    disabled={outcomes[d.id]?.kind === "busy"}
                    onClick={() => void convert(d.id)}
                    aria-label={`Convert ${baseName(d.id)} to DOCX`}
                  >
                    Convert to DOCX
                  </button>
                </div>
                <OutcomeLine outcome={outcomes[d.id]} testid="convert-outcome" />
              </li>
            ))}
          </ul>
        )}
      </section>
      <section aria-labelledby="documents-pdf">
        <h3 id="documents-pdf">Save the open note as PDF</h3>
        {open && open.kind === "note" ? (
          <>
            <p className="muted">
              “{open.title}” is saved as {pdfNameFor(open.title)} in the vault's Storage; a name already taken gets a
              number. Export as PDF… writes it to a place you pick instead.
            </p>
            <p className="row">
              <button type="button" className="primary" disabled={pdf?.kind === "busy"} onClick={() => void exportPdf()} data-testid="export-pdf">
                Save as PDF
              </button>
              <button type="button" disabled={pdf?.kind === "busy"} onClick={() => void exportNotePdfTo(open.id)} data-testid="export-pdf-to">
                Export as PDF…
              </button>
            </p>
          </>
        ) : (
          <p className="muted">Open a note first; its PDF copy is made from what is saved.</p>
        )}
        <OutcomeLine outcome={pdf} testid="pdf-outcome" />
      </section>
    </div>
  );
}

export default DocumentsPanel;

