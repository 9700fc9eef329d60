// A placeholder until the chat screen is built: it names the window. The
// save handshake is answered by the page's entry, so closing works already.
export function ChatScreen() {
  return (
    <main data-testid="chat-screen" aria-label="Chat">
      <h1>velkin chat</h1>
    </main>
  );
}

export default ChatScreen;
