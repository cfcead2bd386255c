// The page bench/agent-browser snapshots: 2,000 interactive elements (buttons, links, fields, check boxes) on
// a loopback server. Prints {"port": N} once listening; serves until killed.
import { createServer } from "node:http";

const ELEMENTS = 2000;
const rows = [];
for (let i = 0; i < ELEMENTS; i++) {
  const kind = i % 4;
  if (kind === 0) rows.push(`<button>Button ${i}</button>`);
  else if (kind === 1) rows.push(`<a href="#item-${i}">Link ${i}</a>`);
  else if (kind === 2) rows.push(`<input aria-label="Field ${i}" value="value ${i}">`);
  else rows.push(`<label><input type="checkbox"> Option ${i}</label>`);
}
const page = `<!doctype html><title>Two thousand</title><main>${rows.map((row) => `<div>${row}</div>`).join("")}</main>`;

const server = createServer((request, response) => {
  response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
  response.end(page);
});
server.listen(0, "127.0.0.1", () => console.log(JSON.stringify({ port: server.address().port })));
