import { Loader2 } from 'lucide-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import { readKnowledgeDocText } from '../../../storage/database'
import { readStoredTextPiece } from '../model/stored-text'

// Characters of stored text (bytes of a stored file) read and drawn at a
// time (laying out more in one go holds the page); the next piece is read
// when the end of the last one comes into view. The first is only about a
// screenful: it is what opening the document waits for.
const TEXT_PIECE = 16 * 1024
const FIRST_PIECE = 4 * 1024

// `fromFile`: the pieces are read from the stored file (their offsets are
// bytes), else from the row (characters).
type ShownText = { id: number; file: string | undefined; fromFile: boolean; pieces: string[]; next: number; more: boolean; loading: boolean }

// The text of document `id`: from `file`, the stored file whose own text it
// is, when there is one to read by range; else from the row. A file that
// cannot be read at all leaves the row to give the text.
export function DocumentText({ id, file }: { id: number; file?: string }) {
  const [text, setText] = useState<ShownText | null>(null)
  const end = useRef<HTMLDivElement>(null)
  const shown = text?.id === id && text.file === file ? text : null

  // Reads the piece at `from` and adds it after `pieces`.
  const read = useCallback(
    (from: number, pieces: string[], fromFile: boolean) => {
      const length = from ? TEXT_PIECE : FIRST_PIECE
      const fromRow = () => readKnowledgeDocText(id, from, length).then((piece) => ({ piece, fromFile: false }))
      const next =
        file && fromFile
          ? readStoredTextPiece(file, from, length).then(
              (piece) => ({ piece, fromFile: true }),
              (error: unknown) => {
                if (from) throw error
                console.warn('[Knowledge] The stored file cannot be read; the text comes from the database:', error)
                return fromRow()
              },
            )
          : fromRow()
      return next.then(
        ({ piece, fromFile }) =>
          setText({ id, file, fromFile, pieces: piece ? [...pieces, piece.text] : pieces, next: piece?.next ?? 0, more: piece?.more ?? false, loading: false }),
        (error: unknown) => {
          console.error('[Knowledge] Failed to read the document text:', error)
          setText({ id, file, fromFile, pieces, next: 0, more: false, loading: false })
        },
      )
    },
    [id, file],
  )

  useEffect(() => {
    void read(0, [], Boolean(file))
  }, [read, file])

  const more = shown !== null && !shown.loading && shown.more
  useEffect(() => {
    const sentinel = end.current
    if (!more || !sentinel || !shown || typeof IntersectionObserver === 'undefined') return undefined
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return
      observer.disconnect()
      setText({ ...shown, loading: true })
      void read(shown.next, shown.pieces, shown.fromFile)
    })
    observer.observe(sentinel)
    return () => observer.disconnect()
  }, [more, shown, read])

  if (!shown) return <Loader2 className="text-muted-foreground size-4 animate-spin" />
  if (shown.pieces.every((piece) => !piece)) return <p className="text-muted-foreground text-sm">暂无预览内容</p>
  return (
    <div data-testid="knowledge-text">
      {shown.pieces.map((piece, index) => (
        <pre key={index} className="text-sm break-words whitespace-pre-wrap">
          {piece}
        </pre>
      ))}
      {shown.more && <div ref={end} className="h-8" aria-hidden />}
    </div>
  )
}
