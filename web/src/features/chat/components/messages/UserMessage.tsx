import { FileText, Loader2 } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import type { MessageAttachment } from '../../agent'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import { CopyButton } from './CopyButton'

// The image element is made only once the placeholder comes near the
// visible area, so a long conversation does not decode every picture.
export function LazyImage({ src, alt, isDataLoading = false }: { src: string; alt: string; isDataLoading?: boolean }) {
  const holderRef = useRef<HTMLDivElement>(null)
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined')
  const [loaded, setLoaded] = useState(false)
  useEffect(() => {
    const holder = holderRef.current
    if (near || !holder) return
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          setNear(true)
          observer.disconnect()
        }
      },
      { rootMargin: '100px' },
    )
    observer.observe(holder)
    return () => observer.disconnect()
  }, [near])
  return (
    <div ref={holderRef} className={mergeClassNames('relative overflow-hidden rounded-lg', !loaded && 'bg-muted min-h-[100px] min-w-[100px]')}>
      {isDataLoading && (
        <div className="text-muted-foreground absolute inset-0 flex items-center justify-center gap-1 text-xs">
          <Loader2 className="size-3 animate-spin" />
          Loading...
        </div>
      )}
      {near && src && !isDataLoading && (
        <img
          src={src}
          alt={alt}
          loading="lazy"
          decoding="async"
          onLoad={() => setLoaded(true)}
          className={mergeClassNames('max-h-48 rounded-lg object-contain', loaded ? 'visible' : 'invisible')}
        />
      )}
    </div>
  )
}

export function UserMessage({ content, attachments }: { content: string; attachments?: MessageAttachment[] }) {
  const list = attachments ?? []
  return (
    <div className="group flex flex-col items-end gap-1" data-testid="user-message">
      <div className="bg-muted text-foreground flex max-w-[85%] flex-col gap-2 rounded-2xl px-4 py-2.5">
        {list.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {list.map((attachment) =>
              attachment.type === 'image' ? (
                <LazyImage key={attachment.id} src={attachment.data} alt={attachment.name} isDataLoading={attachment.isLoading} />
              ) : (
                <span key={attachment.id} className="bg-background flex items-center gap-1.5 rounded-lg px-2 py-1 text-xs">
                  <FileText className="size-4" />
                  {attachment.name}
                </span>
              ),
            )}
          </div>
        )}
        {content && <p className="text-sm whitespace-pre-wrap wrap-anywhere">{content}</p>}
      </div>
      {content && <CopyButton text={content} />}
    </div>
  )
}
