// Runs a job list through sharp the way a Node batch tool would: one process, libvips held to
// one thread per image (sharp.concurrency(1)) and two images in flight, so two single-threaded
// workers like Pixmoor's pool on a 2-core machine.
//
// usage: node sharp_resize.mjs JOBS_TSV [AVIF_BIT_DEPTH]
//   JOBS_TSV lines: input, output, width, height, long edge or box, and sharp's fit ("fill" when
//   absent: the size given exactly; "cover": the box filled and cut; "inside": fitted in it). The
//   output's extension picks the format.
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, extname } from 'node:path';

const require = createRequire(import.meta.url);
const sharp = require('sharp');

const WORKERS = 2;
const [jobsFile, avifBitDepth = '10'] = process.argv.slice(2);
if (!jobsFile) {
  console.error('usage: node sharp_resize.mjs JOBS_TSV [AVIF_BIT_DEPTH]');
  process.exit(2);
}

sharp.concurrency(1);
// Each job is a fresh decode of its file, as it is for every other tool in the run.
sharp.cache(false);

const jobs = readFileSync(jobsFile, 'utf8')
  .split('\n')
  .filter((line) => line.trim())
  .map((line) => {
    const [input, output, width, height, , fit = 'fill'] = line.split('\t');
    return { input, output, width: Number(width), height: Number(height), fit };
  });

function encode(pipeline, output) {
  switch (extname(output)) {
    case '.jpg':
      // optimiseCoding (a second Huffman pass) is sharp's default and off here: Pixmoor and every
      // other peer write standard Huffman tables.
      return pipeline.jpeg({
        quality: 85,
        chromaSubsampling: '4:2:0',
        progressive: false,
        mozjpeg: false,
        optimiseCoding: false,
      });
    case '.png':
      return pipeline.png({ compressionLevel: 6, adaptiveFiltering: true });
    case '.webp':
      return pipeline.webp({ quality: 85 });
    case '.avif':
      return pipeline.avif({ quality: 85, effort: 0, bitdepth: Number(avifBitDepth), chromaSubsampling: '4:2:0' });
    default:
      throw new Error(`no encoder for ${output}`);
  }
}

async function runJob(job) {
  mkdirSync(dirname(job.output), { recursive: true });
  // A box is given as the output's exact size: covered, it is the box; inside, the fitted size.
  const resized = sharp(job.input).resize(job.width, job.height, { kernel: 'lanczos3', fit: job.fit, position: 'centre' });
  await encode(resized, job.output).toFile(job.output);
}

let next = 0;
async function worker() {
  while (next < jobs.length) {
    const job = jobs[next++];
    await runJob(job);
  }
}

try {
  await Promise.all(Array.from({ length: WORKERS }, worker));
} catch (failure) {
  console.error(`sharp: ${failure.message}`);
  process.exit(1);
}
