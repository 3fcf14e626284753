// Attaching a large file from the page (the picked file written to the disk,
// then copied into the task's folder on send) against `cp` of the same file,
// in alternating runs in one session; the same for the Base64 form of the
// fs commands at a smaller size, and the longest gap of a 10 ms page timer
// during each. Prints medians and ratios, never asserts. BENCH_RUNS changes
// the number of runs (default 5), BENCH_MB the size (default 60),
// BENCH_BASE64_MB the size for the Base64 form (default 10, 0 skips it).
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const MB = Number(process.env.BENCH_MB || 60);
const BASE64_MB = Number(process.env.BENCH_BASE64_MB ?? 10);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function timedCopy(from, to) {
  const start = performance.now();
  execFileSync('cp', [from, to]);
  execFileSync('sync', ['-f', to]);
  return performance.now() - start;
}

const ATTACH = `
  const [mode, size, upload, stored] = arguments;
  const BASE = 'lumendesk://localhost/__lumendesk/fs/';
  const url = (command, members) => BASE + command + '?' + new URLSearchParams(members).toString().replace(/\\+/g, '%20');
  const ipc = window.__LUMENDESK_IPC__;
  (async () => {
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 4096) bytes[i] = i & 255;
    const picked = new Blob([bytes]);
    let last = performance.now();
    let longestGap = 0;
    const timer = setInterval(() => { const now = performance.now(); longestGap = Math.max(longestGap, now - last); last = now; }, 10);
    await new Promise((resolve) => setTimeout(resolve, 50));
    last = performance.now();
    const start = performance.now();
    if (mode === 'bytes') {
      const written = await fetch(url('write_file', { path: upload }), { method: 'POST', body: picked, headers: { 'X-Lumendesk-Bytes': '1' } });
      if (written.status !== 204) throw new Error('write answered ' + written.status + ': ' + await written.text());
      await ipc.invoke('plugin:fs|copy_file', { fromPath: upload, toPath: stored });
    } else {
      const read = new Uint8Array(await picked.arrayBuffer());
      let binary = '';
      for (let i = 0; i < read.length; i += 0x8000) binary += String.fromCharCode.apply(null, read.subarray(i, i + 0x8000));
      await ipc.invoke('plugin:fs|write_file', { path: upload, data: btoa(binary) });
      const back = await ipc.invoke('plugin:fs|read_file', { path: upload });
      await ipc.invoke('plugin:fs|write_file', { path: stored, data: back });
    }
    const ms = performance.now() - start;
    clearInterval(timer);
    done({ ms, longestGap });
  })().catch((error) => done({ error: String(error) }));`;

const program = await startProgram();
try {
  const { session, home } = program;
  await session.setScriptTimeout(600000);
  const folder = join(home, 'bench');
  mkdirSync(folder, { recursive: true });
  const rows = [];
  for (const [mode, size] of [['bytes', MB], ['base64', BASE64_MB]]) {
    if (!size) continue;
    const bytes = size * 1024 * 1024;
    const source = join(folder, `source-${size}.bin`);
    writeFileSync(source, Buffer.alloc(bytes, 7));
    const page = [];
    const gaps = [];
    const copies = [];
    for (let run = 0; run < RUNS; run++) {
      const upload = join(folder, `upload-${run}.bin`);
      const stored = join(folder, `stored-${run}.bin`);
      const attach = async () => {
        const result = await session.executeAsync(ATTACH, [mode, bytes, upload, stored], { timeoutMs: 600000 });
        if (result.error) throw new Error(result.error);
        page.push(result.ms);
        gaps.push(result.longestGap);
      };
      const copy = () => copies.push(timedCopy(source, join(folder, `copy-${run}.bin`)));
      if (run % 2 === 0) {
        await attach();
        copy();
      } else {
        copy();
        await attach();
      }
      for (const file of [upload, stored, join(folder, `copy-${run}.bin`)]) rmSync(file, { force: true });
    }
    rows.push({ mode, size, page: median(page), gap: median(gaps), cp: median(copies) });
  }
  console.log(`attach of a file from the page (write, then copy into the task folder) vs cp, median of ${RUNS} alternating runs:`);
  for (const row of rows) {
    const label = row.mode === 'bytes' ? 'byte path' : 'Base64 commands';
    console.log(`  ${label}, ${row.size} MB: ${row.page.toFixed(0)} ms, cp ${row.cp.toFixed(0)} ms, ratio ${(row.page / row.cp).toFixed(2)}; longest page timer gap ${row.gap.toFixed(0)} ms`);
  }
} finally {
  await program.stop();
}
