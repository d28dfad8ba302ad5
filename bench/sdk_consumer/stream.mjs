// One streamed answer consumed by an official SDK, as the stream CPU
// benchmark asks: the CPU (user + system) from the request to the stream's
// end, printed as "cpu_ms user_ms system_ms", and the text written out.
//
//   node stream.mjs <anthropic|openai> <base-url> <text-out>
import { writeFileSync } from "node:fs";
import Anthropic from "@anthropic-ai/sdk";
import OpenAI from "openai";

const [provider, baseURL, textOut] = process.argv.slice(2);
let text = "";
const start = process.cpuUsage();
if (provider === "anthropic") {
  const anthropic = new Anthropic({ apiKey: "sk-ant-bench", baseURL, maxRetries: 0 });
  const stream = await anthropic.messages.create({
    model: "claude-sonnet-4-5",
    max_tokens: 64000,
    temperature: 0.7,
    system: "system prompt",
    messages: [{ role: "user", content: "## Problem: Coding" }],
    stream: true,
  });
  for await (const event of stream) {
    if (event.type === "content_block_delta" && event.delta.type === "text_delta") text += event.delta.text;
  }
} else {
  const openai = new OpenAI({ apiKey: "sk-bench", baseURL: `${baseURL}/v1`, maxRetries: 0 });
  const stream = await openai.chat.completions.create({
    model: "gpt-5.4",
    max_completion_tokens: 32123,
    messages: [
      { role: "system", content: "system prompt" },
      { role: "user", content: "## Problem: Design" },
    ],
    response_format: { type: "json_schema", json_schema: { name: "system_design_solution", schema: {}, strict: true } },
    stream: true,
  });
  for await (const chunk of stream) {
    const content = chunk.choices[0]?.delta?.content;
    if (content != null) text += content;
  }
}
const used = process.cpuUsage(start);
writeFileSync(textOut, text);
console.log(`${(used.user + used.system) / 1000} ${used.user / 1000} ${used.system / 1000}`);
