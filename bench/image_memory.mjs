// What showing pictures leaves in the web process, in the program's own
// window: ten different 2400×1600 PNGs, each shown three times and closed,
// either drawn on a canvas from a closed ImageBitmap and emptied on close
// (how the previews show still pictures) or through an <img> of an object
// URL revoked on close (the baseline). Each way runs in a fresh start of the
// program, BENCH_RUNS (default 3) alternating pairs; prints the growth of
// the web process's anonymous memory from before the first showing to 3 s
// after the last, median and spread, and the ratio per pair.
import { readFileSync } from 'node:fs';
import { processesWithHome, startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { alternate, ratioSummary, summary } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 3);
const PICTURES = 10;
const SHOWINGS = 3;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Megabytes of anonymous memory of the web processes.
function anonymous(home) {
  let kilobytes = 0;
  for (const pid of processesWithHome(home)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      kilobytes += Number(/^Anonymous:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
    } catch {
      // Gone meanwhile.
    }
  }
  return kilobytes / 1024;
}

const MAKE_PICTURES = `
  (async () => {
    window.benchPictures = [];
    for (let i = 0; i < ${PICTURES}; i++) {
      const canvas = document.createElement('canvas');
      canvas.width = 2400;
      canvas.height = 1600;
      const context = canvas.getContext('2d');
      for (let k = 0; k < 400; k++) {
        context.fillStyle = 'hsl(' + ((k * 37 + i * 11) % 360) + ',80%,50%)';
        context.fillRect((k * 613 + i * 97) % 2400, (k * 379 + i * 53) % 1600, 300, 200);
      }
      window.benchPictures.push(await new Promise((resolve) => canvas.toBlob(resolve, 'image/png')));
      canvas.width = 0;
      canvas.height = 0;
    }
    done(true);
  })();`;

const SHOW = `
  const [way, index] = arguments;
  const blob = window.benchPictures[index];
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;inset:40px;z-index:9999;display:flex;align-items:center;justify-content:center;background:#fff';
  document.body.append(box);
  const fit = 'max-width:100%;max-height:100%;object-fit:contain';
  (async () => {
    if (way === 'img') {
      const url = URL.createObjectURL(blob);
      const image = document.createElement('img');
      image.src = url;
      image.style.cssText = fit;
      box.append(image);
      await image.decode().catch(() => {});
      await frames();
      box.remove();
      URL.revokeObjectURL(url);
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = 0;
      canvas.height = 0;
      canvas.style.cssText = fit;
      box.append(canvas);
      const bitmap = await createImageBitmap(blob);
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      canvas.getContext('2d').drawImage(bitmap, 0, 0);
      bitmap.close();
      await frames();
      canvas.width = 0;
      canvas.height = 0;
      box.remove();
    }
    done(true);
  })();`;

async function growth(way) {
  const program = await startProgram({ language: 'zh-CN' });
  try {
    const { session, home } = program;
    await session.setScriptTimeout(120000);
    await signInWithPhoneCode(program, '13900139000');
    await session.executeAsync(MAKE_PICTURES);
    await pause(3000);
    const before = anonymous(home);
    for (let showing = 0; showing < SHOWINGS; showing++)
      for (let index = 0; index < PICTURES; index++) await session.executeAsync(SHOW, [way, index]);
    await pause(3000);
    const grown = anonymous(home) - before;
    process.stderr.write(`${way}: ${grown.toFixed(0)} MB more\n`);
    return grown;
  } finally {
    await program.stop();
  }
}

const canvas = [];
const image = [];
await alternate(
  RUNS,
  async () => canvas.push(await growth('canvas')),
  async () => image.push(await growth('img')),
);
console.log(`web process after ${PICTURES} pictures shown ${SHOWINGS} times each and closed, growth of anonymous memory, ${RUNS} pairs:`);
console.log(`  canvas, bitmap closed, emptied on close    ${summary(canvas, { digits: 0, unit: ' MB' })}`);
console.log(`  <img> of an object URL revoked on close    ${summary(image, { digits: 0, unit: ' MB' })}`);
console.log(`  canvas ÷ <img>                            ${ratioSummary(canvas, image)}`);
