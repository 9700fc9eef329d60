// Bytes as text for the bridge, which carries JSON only.

/** Standard Base64 (padded) of bytes, in slices so a large file does not overflow the call's argument list. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}
