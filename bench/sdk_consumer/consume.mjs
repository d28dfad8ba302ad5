// The official SDKs doing what one sampleloom run does with its model
// calls: stream each demo's answer, collect the text, read it as JSON and
// write it pretty-printed, at most `concurrency` calls at a time.
//
//   node consume.mjs <base-url> <out-dir> <anthropic-calls> <openai-calls> <concurrency>
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import Anthropic from "@anthropic-ai/sdk";
import OpenAI from "openai";

const [baseURL, outDir, claudeCalls, openaiCalls, concurrency] = process.argv.slice(2);
const anthropic = new Anthropic({ apiKey: "sk-ant-bench", baseURL, maxRetries: 0 });
const openai = new OpenAI({ apiKey: "sk-bench", baseURL: `${baseURL}/v1`, maxRetries: 2 });
mkdirSync(outDir, { recursive: true });

async function viaAnthropic(k) {
  const stream = await anthropic.messages.create({
    model: "claude-sonnet-4-5",
    max_tokens: 32000,
    temperature: 0.7,
    system: "system prompt",
    messages: [{ role: "user", content: `## Problem: Coding ${k}` }],
    stream: true,
  });
  let text = "";
  for await (const event of stream) {
    if (event.type === "content_block_delta" && event.delta.type === "text_delta") text += event.delta.text;
  }
  return text;
}

async function viaOpenAI(k) {
  const stream = await openai.chat.completions.create({
    model: "gpt-5.4",
    max_completion_tokens: 32123,
    messages: [
      { role: "system", content: "system prompt" },
      { role: "user", content: `## Problem: Design ${k}` },
    ],
    response_format: { type: "json_schema", json_schema: { name: "system_design_solution", schema: {}, strict: true } },
    stream: true,
  });
  let text = "";
  for await (const chunk of stream) {
    const content = chunk.choices[0]?.delta?.content;
    if (content != null) text += content;
  }
  return text;
}

const jobs = [];
for (let k = 0; k < Number(claudeCalls); k++) jobs.push(() => viaAnthropic(k).then((t) => [`c${k}`, t]));
for (let k = 0; k < Number(openaiCalls); k++) jobs.push(() => viaOpenAI(k).then((t) => [`d${k}`, t]));

let next = 0;
async function lane() {
  while (next < jobs.length) {
    const [name, text] = await jobs[next++]();
    writeFileSync(join(outDir, `${name}.json`), JSON.stringify(JSON.parse(text), null, 2));
  }
}
await Promise.all(Array.from({ length: Number(concurrency) }, lane));
