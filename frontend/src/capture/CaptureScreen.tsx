// A placeholder until the capture screen is built: it names the window. The
// save handshake is answered by the page's entry, so closing works already.
export function CaptureScreen() {
  return (
    <main data-testid="capture-screen" aria-label="Capture">
      <h1>velkin capture</h1>
    </main>
  );
}

export default CaptureScreen;
