'use strict';
// An outside AI client of the application's agent API, as a user would run one: the MCP client
// library over its streamable-HTTP transport with the bearer token. It connects, lists the
// tools, then calls the tools a steps file names, one after the other, and prints one line per
// answer: "SERVER\t<json>", "TOOLS\t<json list of names>", "CALL\t<n>\t<json result>" or
// "CALLERR\t<n>\t<json message>", and "FATAL\t<json message>" when it cannot go on.
//
// Usage: node mcp_client.cjs <npm folder> <endpoint url> <steps file>; the token comes in
// ZD_AGENT_TOKEN. A string argument "{{k.path}}" is replaced by that member (dotted path) of
// the JSON text answered by step k.
const { createRequire } = require('node:module');
const fs = require('node:fs');
const path = require('node:path');

const [, , npmDir, url, stepsFile] = process.argv;
const load = createRequire(path.join(npmDir, 'package.json'));
const { Client } = load('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = load('@modelcontextprotocol/sdk/client/streamableHttp.js');

const answers = [];

function answerValue(step, dotted) {
  let value = answers[step];
  for (const key of dotted.split('.').filter(Boolean)) {
    if (value === undefined || value === null) return undefined;
    value = value[key];
  }
  return value;
}

function substitute(value) {
  if (typeof value === 'string') {
    const whole = /^\{\{(\d+)\.([^}]*)\}\}$/.exec(value);
    if (whole) return answerValue(Number(whole[1]), whole[2]);
    return value.replace(/\{\{(\d+)\.([^}]*)\}\}/g, (_, k, p) => String(answerValue(Number(k), p)));
  }
  if (Array.isArray(value)) return value.map(substitute);
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = substitute(v);
    return out;
  }
  return value;
}

function textOf(result) {
  const item = result && Array.isArray(result.content) ? result.content[0] : undefined;
  if (!item || item.type !== 'text') return undefined;
  try {
    return JSON.parse(item.text);
  } catch (e) {
    return item.text;
  }
}

async function main() {
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${process.env.ZD_AGENT_TOKEN || ''}` } },
  });
  const client = new Client({ name: 'acceptance-client', version: '1.0.0' });
  await client.connect(transport);
  console.log('SERVER\t' + JSON.stringify(client.getServerVersion() || null));
  const listed = await client.listTools();
  console.log('TOOLS\t' + JSON.stringify(listed.tools.map((t) => t.name)));
  const steps = JSON.parse(fs.readFileSync(stepsFile, 'utf8'));
  for (let i = 0; i < steps.length; ++i) {
    const step = steps[i];
    try {
      const result = await client.callTool({ name: step.tool, arguments: substitute(step.arguments || {}) });
      answers[i] = textOf(result);
      console.log(`CALL\t${i}\t${JSON.stringify(result)}`);
    } catch (e) {
      answers[i] = undefined;
      console.log(`CALLERR\t${i}\t${JSON.stringify(String((e && e.message) || e))}`);
    }
  }
  await client.close();
}

main().catch((e) => {
  console.log('FATAL\t' + JSON.stringify(String((e && e.stack) || e)));
  process.exit(1);
});
