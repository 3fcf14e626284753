import { fileURLToPath } from 'node:url'
import tailwindcss from '@tailwindcss/vite'
import react from '@vitejs/plugin-react'
import { defineConfig } from 'vite'
import { programVersionDefine } from './build/program-version'
import { proseWithoutOptOut } from './build/prose-without-opt-out'
import { folderFiles, sharedPublicFiles } from './build/shared-public-files'
import { woff2OnlyFonts } from './build/woff2-only-fonts'
import { workerBuild } from './build/worker-exports'

const fromHere = (path: string) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig({
  define: programVersionDefine(),
  plugins: [
    woff2OnlyFonts(),
    react(),
    tailwindcss(),
    proseWithoutOptOut(),
    sharedPublicFiles({
      '/client-defaults/AGENTS.md': fromHere('../resources/client-defaults/AGENTS.md'),
      '/client-defaults/SOUL.md': fromHere('../resources/client-defaults/SOUL.md'),
      '/logo.webp': fromHere('./src/assets/logo.webp'),
      // What pdf.js fetches only when a document needs it: the predefined
      // CMaps of CJK text, the standard fonts a PDF names without embedding,
      // and the JPEG 2000, JBIG2 and colour-profile decoders.
      ...folderFiles('/pdfjs/cmaps/', fromHere('./node_modules/pdfjs-dist/cmaps')),
      ...folderFiles('/pdfjs/standard_fonts/', fromHere('./node_modules/pdfjs-dist/standard_fonts')),
      ...folderFiles('/pdfjs/wasm/', fromHere('./node_modules/pdfjs-dist/wasm')),
      ...folderFiles('/pdfjs/iccs/', fromHere('./node_modules/pdfjs-dist/iccs')),
    }),
  ],
  server: {
    port: 1420,
    strictPort: true,
    // The default prompt documents and the migration texts live beside the
    // native program, one folder up.
    fs: { allow: ['..'] },
  },
  // Workers (the spreadsheet reader, the Markdown parser) are ES modules
  // served from our own origin, as the page's own scripts are.
  worker: workerBuild,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Every file stays a file of its own (the embedded store serves them by
    // name and the content-security policy admits data: only for fonts and
    // images); the one exception is the small KaTeX Size3 face, which the
    // style sheet carries inline.
    assetsInlineLimit: (file: string) => /KaTeX_Size3-Regular\.woff2$/.test(file),
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        chunkFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
})
