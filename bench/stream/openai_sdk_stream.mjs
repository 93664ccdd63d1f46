// The official OpenAI SDK reading one streamed answer, as a program built on it would: every
// content delta is taken from the parsed chunk and written to standard output (in batches, as
// orvanto-cli does). Prints the number of deltas on standard error.
//   node openai_sdk_stream.mjs SDK_FOLDER BASE_URL MESSAGE
// SDK_FOLDER holds node_modules/openai (npm install openai@4 there); it stays outside the repository.
import { createRequire } from 'node:module';
import path from 'node:path';

const [sdkFolder, baseUrl, message] = process.argv.slice(2);
if (!sdkFolder || !baseUrl || !message) {
    console.error('usage: node openai_sdk_stream.mjs SDK_FOLDER BASE_URL MESSAGE');
    process.exit(2);
}
const require = createRequire(path.join(path.resolve(sdkFolder), 'package.json'));
const OpenAI = require('openai');

const client = new OpenAI({ apiKey: 'sk-bench', baseURL: `${baseUrl}/v1`, maxRetries: 0 });
const stream = await client.chat.completions.create({
    model: 'gpt-4o',
    messages: [{ role: 'user', content: message }],
    stream: true,
    stream_options: { include_usage: true },
});

let fragments = 0;
let pending = [];
let pendingLength = 0;
const flush = () => {
    if (pending.length > 0)
        process.stdout.write(pending.join(''));
    pending = [];
    pendingLength = 0;
};
for await (const chunk of stream) {
    const content = chunk.choices[0]?.delta?.content;
    if (content) {
        ++fragments;
        pending.push(content);
        pendingLength += content.length;
        if (pendingLength >= 65536)
            flush();
    }
}
flush();
console.error(`${fragments} fragments`);
