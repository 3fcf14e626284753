import 'katex/dist/katex.min.css'
import { useMemo, type ComponentProps } from 'react'
import ReactMarkdown, { type Components } from 'react-markdown'
import rehypeKatex from 'rehype-katex'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import { mergeClassNames } from '../ui/merge-class-names'
import { FileReferenceCard } from './FileReferenceCard'
import { extractFileReferences, stripFileReferenceLines } from './file-references'
import { withGfmIfSupported } from './gfm-support'
import { openExternalLink } from './open-link'

const REHYPE_PLUGINS = [rehypeKatex]

export const MARKDOWN_COMPONENTS: Components = {
  pre: ({ children }) => <pre className="bg-muted overflow-x-auto rounded-lg p-4">{children}</pre>,
  code: ({ className, children }: ComponentProps<'code'>) =>
    className?.includes('language-') ? (
      <code className={className}>{children}</code>
    ) : (
      <code className="bg-muted rounded px-1.5 py-0.5 text-[0.9em] before:content-none after:content-none">{children}</code>
    ),
  table: ({ children }) => (
    <div className="overflow-x-auto">
      <table className="border-border w-full border-collapse border">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border-border bg-muted border px-3 py-1.5 text-left">{children}</th>,
  td: ({ children }) => <td className="border-border border px-3 py-1.5">{children}</td>,
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-primary cursor-pointer underline-offset-2 hover:underline"
      onClick={(event) => {
        event.preventDefault()
        void openExternalLink(href)
      }}
    >
      {children}
    </a>
  ),
}

// Assistant text: cards for the local paths it names, then the rest as
// Markdown. Raw HTML in the text is shown as text, never rendered.
export function MarkdownMessage({ content, className }: { content: string; className?: string }) {
  const references = useMemo(() => extractFileReferences(content), [content])
  const text = references.length ? stripFileReferenceLines(content, references) : content
  const remarkPlugins = withGfmIfSupported<unknown>(remarkGfm, [remarkMath]) as ComponentProps<typeof ReactMarkdown>['remarkPlugins']
  return (
    <div className={mergeClassNames('flex w-full min-w-0 flex-col gap-2', className)}>
      {references.length > 0 && (
        <div className="flex flex-col gap-2">
          {references.map((reference) => (
            <FileReferenceCard key={reference.path} reference={reference} />
          ))}
        </div>
      )}
      {text.trim() !== '' && (
        <div className="prose prose-sm dark:prose-invert w-full max-w-none wrap-break-word">
          <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={REHYPE_PLUGINS} components={MARKDOWN_COMPONENTS}>
            {text}
          </ReactMarkdown>
        </div>
      )}
    </div>
  )
}
