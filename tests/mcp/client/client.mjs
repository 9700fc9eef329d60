// An MCP client built on the official TypeScript SDK that drives
// `velkin mcp` over standard input and output, as a connected agent would.
//
//   node client.mjs VELKIN_BINARY READ_ID SECURE_ID
//
// It connects (the SDK's initialize handshake), lists the tools, lists the
// notes, reads READ_ID and asks for SECURE_ID, then prints one JSON object
// with what it saw. velkin gets this process's environment, which names the
// vault. Any protocol fault the SDK detects is printed to standard error and
// the exit status is 1.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [velkin, readId, secureId] = process.argv.slice(2);
if (!velkin || !readId || !secureId) {
  console.error("usage: node client.mjs VELKIN_BINARY READ_ID SECURE_ID");
  process.exit(2);
}

// The SDK passes only a short list of variables to the server unless told
// otherwise; velkin needs the ones that name its vault and configuration.
const transport = new StdioClientTransport({
  command: velkin,
  args: ["mcp"],
  env: { ...process.env },
  stderr: "inherit",
});
const client = new Client({ name: "velkin-e2e", version: "1.0.0" });

try {
  await client.connect(transport);
  const tools = await client.listTools();
  const list = await client.callTool({ name: "velkin_list", arguments: {} });
  const read = await client.callTool({ name: "velkin_read_note", arguments: { id: readId } });
  const secure = await client.callTool({ name: "velkin_read_note", arguments: { id: secureId } });
  const report = {
    server: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    instructions: client.getInstructions() ?? null,
    tools: tools.tools.map((tool) => tool.name),
    list,
    read,
    secure,
  };
  process.stdout.write(JSON.stringify(report) + "\n");
  await client.close();
} catch (error) {
  console.error(`MCP client failed: ${error?.stack ?? error}`);
  await client.close().catch(() => {});
  process.exit(1);
}
