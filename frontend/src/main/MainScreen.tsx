// A placeholder main screen: it lists the vault once so the window shows it is
// connected. The real main screen replaces this file.
import { useEffect, useState } from "react";
import { invoke } from "../bridge/bridge";

export function MainScreen() {
  const [status, setStatus] = useState("…");
  useEffect(() => {
    invoke("corpus_list").then(
      (reply) => setStatus(`${reply.folders.length} folders, ${reply.notes.length} notes`),
      (err: unknown) => setStatus(err instanceof Error ? err.message : String(err)),
    );
  }, []);
  return (
    <main data-testid="main-screen" aria-label="Velkin">
      <h1>velkin</h1>
      <p role="status">{status}</p>
    </main>
  );
}

export default MainScreen;
