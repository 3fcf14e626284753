// What a lazily loaded part shows while its code arrives: an empty box of the
// part's size, no spinner, so a quick load does not flash.
export function QuietFallback({ className = 'h-full w-full' }: { className?: string }) {
  return <div className={className} aria-busy="true" />
}
