import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { installFakeBridge, resetPage } from '../../test/native'
import { MarkdownMessage } from './MarkdownMessage'
import { openableUrl } from './open-link'
import { setPieceWorkerForTesting, type PieceReply, type PieceRequest, type PieceWorkerLike } from './piece-parsing'
import { pieceTree } from './piece-tree'
// Loaded up front, so formulas are typeset within the waits below.
import 'katex'

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

beforeEach(() => {
  vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 }))
  for (const method of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
})

const show = (content: string) =>
  render(
    <ClientConfigProvider>
      <LanguageProvider>
        <MarkdownMessage content={content} />
      </LanguageProvider>
    </ClientConfigProvider>,
  )

describe('MarkdownMessage', () => {
  it.each([
    ['https://example.org/a?b=1', 'https://example.org/a?b=1'],
    ['mailto:someone@example.org', 'mailto:someone@example.org'],
    ['javascript:alert(1)', null],
    ['file:///etc/passwd', null],
    ['lumendesk://localhost/settings', null],
    ['/relative', null],
  ])('opens %s only when it is a web or mail address', (href, expected) => {
    expect(openableUrl(href)).toBe(expected)
  })

  it('hands a clicked link to the system opener and never renders raw HTML', async () => {
    const bridge = await installFakeBridge()
    const opened: unknown[] = []
    bridge.override('plugin:opener|open_url', (args) => void opened.push(args.url))
    const { container } = show('See [the paper](https://example.org/paper).\n\n<img src=x onerror="alert(1)"><b>bold</b>')
    expect(container.querySelector('img')).toBeNull()
    expect(container.querySelector('b')).toBeNull()
    fireEvent.click(screen.getByRole('link', { name: 'the paper' }))
    await vi.waitFor(() => expect(opened).toEqual(['https://example.org/paper']))
  })

  it('lifts a referenced path into a card and leaves a text without paths untouched', async () => {
    await installFakeBridge()
    const { container, unmount } = show('Done.\n\n文件已保存至：/home/tester/out/report.docx\n')
    expect(screen.getByTestId('file-reference-card')).toHaveTextContent('report.docx')
    expect(container.textContent).not.toContain('文件已保存至')
    unmount()
    show('| a | b |\n|---|---|\n| 1 | 2 |\n\n$x^2$')
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['a', 'b'])
    // Typeset behind its own shadow boundary, without the hidden MathML copy;
    // its TeX source is what a screen reader reads.
    await vi.waitFor(() => expect(document.querySelector('.math-inline')?.shadowRoot?.querySelector('.katex')).toBeTruthy())
    const formula = document.querySelector('.math-inline')!
    expect(screen.getByRole('img', { name: 'x^2' })).toBe(formula)
    expect(formula.shadowRoot!.querySelector('.katex-mathml, math')).toBeNull()
  })
})

describe('a long answer drawn in the background', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('adds a frame-sized share of lines per frame until the whole text is drawn', async () => {
    // A clock that stands still: no slice ever runs out of time, so only the
    // pacing by frames holds the lines back.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    await installFakeBridge()
    const text = Array.from({ length: 400 }, (_, index) => `- Line ${index + 1}`).join('\n')
    const { container } = show(text)
    const lines = () => container.querySelectorAll('li').length
    let frames = 0
    const count = () => {
      frames++
      requestAnimationFrame(count)
    }
    requestAnimationFrame(count)
    const perFrame: number[] = []
    let seen = { frames: 0, lines: lines() }
    for (let step = 0; step < 1000 && lines() < 400; step++) {
      await act(() => vi.advanceTimersByTimeAsync(4))
      if (frames > seen.frames) {
        perFrame.push(lines() - seen.lines)
        seen = { frames, lines: lines() }
      }
    }
    if (lines() > seen.lines) perFrame.push(lines() - seen.lines)
    expect(lines()).toBe(400)
    expect([...container.querySelectorAll('li')].at(-1)).toHaveTextContent('Line 400')
    // Well under the whole text in any one frame, and always some of it.
    expect(Math.max(...perFrame)).toBeLessThanOrEqual(50)
    expect(perFrame.filter((added) => added === 0).length).toBeLessThan(perFrame.length / 2)
  })
})

describe('a long answer in a scrolling box', () => {
  afterEach(() => {
    vi.useRealTimers()
  })

  it('adds nothing to its first piece until the frame after the one that draws it, though the size observer reports in that one', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    // The engine reports every watched box once after the first layout that
    // holds it: in the frame that draws the first piece.
    const reports: (() => void)[] = []
    vi.stubGlobal(
      'ResizeObserver',
      class {
        private readonly targets: Element[] = []
        constructor(callback: (entries: unknown[]) => void) {
          reports.push(() => callback(this.targets.map((target) => ({ target, borderBoxSize: [{ blockSize: 480, inlineSize: 600 }] }))))
        }
        observe(target: Element) {
          this.targets.push(target)
        }
        unobserve() {}
        disconnect() {}
      },
    )
    await installFakeBridge()
    const text = Array.from({ length: 400 }, (_, index) => `- Line ${index + 1}`).join('\n')
    const { container } = render(
      <ClientConfigProvider>
        <LanguageProvider>
          <div data-scroll-root>
            <MarkdownMessage content={text} />
          </div>
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    const first = container.querySelectorAll('li').length
    act(() => reports.forEach((report) => report()))
    // The lines in the page as each frame begins.
    const lines: number[] = []
    const count = () => {
      lines.push(container.querySelectorAll('li').length)
      requestAnimationFrame(count)
    }
    requestAnimationFrame(count)
    // A millisecond at a time, so what a slice sets is drawn before the next frame, as in the page.
    for (let ms = 0; ms < 8 * 16; ms++) await act(() => vi.advanceTimersByTimeAsync(1))
    expect(first).toBeGreaterThan(0)
    expect(lines.slice(0, 2)).toEqual([first, first])
    expect(lines.at(-1)).toBeGreaterThan(first)
  })
})

describe('the head of a longer text, drawn before the whole', () => {
  it('keeps room for the rest, and keeps what it drew once the whole comes', async () => {
    await installFakeBridge()
    // Lines of one length, so the head's share of the lines is its share of the characters.
    const whole = Array.from({ length: 400 }, (_, index) => `- Line ${String(index + 1).padStart(3, '0')}`).join('\n')
    const head = whole.slice(0, whole.indexOf('- Line 101'))
    const draw = (content: string, fullLength?: number) => (
      <ClientConfigProvider>
        <LanguageProvider>
          <MarkdownMessage content={content} fullLength={fullLength} />
        </LanguageProvider>
      </ClientConfigProvider>
    )
    const room = () => parseFloat(screen.getByTestId('markdown-rest').style.height)
    const { unmount } = render(draw(whole))
    const wholeRoom = room()
    unmount()
    const shown = render(draw(head, whole.length))
    expect(room()).toBeGreaterThan(wholeRoom * 0.95)
    expect(room()).toBeLessThan(wholeRoom * 1.05)
    const first = shown.container.querySelector('li')
    shown.rerender(draw(whole))
    expect(shown.container.querySelector('li')).toBe(first)
    // The rest is drawn in the background, frame by frame: on a busy machine that takes more than a second.
    await vi.waitFor(() => expect(shown.container.querySelectorAll('li')).toHaveLength(400), { timeout: 10_000 })
    expect(shown.container.querySelectorAll('li')[399]).toHaveTextContent('Line 400')
  })
})

describe('a long answer parsed by a worker', () => {
  afterEach(() => setPieceWorkerForTesting(null))

  // Pieces of links, code, a table, raw HTML and numbered formulas, in lists
  // and paragraphs; the first screen holds none of the later pieces.
  const text = Array.from({ length: 12 }, (_, block) =>
    [
      `## Part ${block}`,
      ...Array.from({ length: 8 }, (_, line) => `- Item ${block}.${line}: $x_{${line}}$ see [a](https://example.org/${block}) <b>raw</b>`),
      '',
      block % 3 === 0 ? '| a | b |\n|---|---|\n| 1 | 2 |' : block % 3 === 1 ? '```js\nconst a = 1\n```' : `$$\n\\frac{${block}}{2}\n$$`,
      '',
    ].join('\n'),
  ).join('\n')

  // A stand-in for the worker, answering each request a moment later as
  // the real one does (a tree without positions, cloned), or failing.
  function fakeWorker(behaviour: 'answers' | 'fails to start' | 'cannot parse one') {
    const asked: string[] = []
    const worker: PieceWorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage({ id, text, options }: PieceRequest) {
        asked.push(text)
        setTimeout(() => {
          if (behaviour === 'fails to start') return worker.onerror?.({ message: 'no worker', preventDefault() {} } as ErrorEvent)
          const reply: PieceReply =
            behaviour === 'cannot parse one' && asked.length === 2 ? { id, error: 'broken' } : { id, tree: structuredClone(pieceTree(text, options, true)) }
          worker.onmessage?.({ data: reply } as MessageEvent<PieceReply>)
        }, 1)
      },
      terminate() {},
    }
    return { worker, asked }
  }

  const drawnWhole = async (container: HTMLElement) => {
    await vi.waitFor(() => expect(container.querySelectorAll('li')).toHaveLength(96), { timeout: 10_000 })
    await vi.waitFor(() => expect(container.querySelector('.math-source')).toBeNull(), { timeout: 10_000 })
    return container.innerHTML
  }

  it.each(['answers', 'fails to start', 'cannot parse one'] as const)('draws the answer as the page alone does when the worker %s', async (behaviour) => {
    await installFakeBridge()
    setPieceWorkerForTesting(() => null)
    const alone = show(text)
    const expected = await drawnWhole(alone.container)
    alone.unmount()

    const { worker, asked } = fakeWorker(behaviour)
    setPieceWorkerForTesting(() => worker)
    const { container } = show(text)
    // The first piece is drawn at once, without the worker.
    expect(container.textContent).toContain('Item 0.0')
    expect(asked).toEqual([])
    expect(await drawnWhole(container)).toBe(expected)
    expect(asked.length).toBeGreaterThan(behaviour === 'fails to start' ? 0 : 3)
  })
})
