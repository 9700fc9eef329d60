// A placeholder until the quick screen is built: it names the window. The
// save handshake is answered by the page's entry, so closing works already.
export function QuickScreen() {
  return (
    <main data-testid="quick-screen" aria-label="Quick">
      <h1>velkin quick</h1>
    </main>
  );
}

export default QuickScreen;
