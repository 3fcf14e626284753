import { Loader2 } from 'lucide-react'

// The whole page while a start-up check runs; busy until it is replaced.
export function CenteredSpinner({ text }: { text: string }) {
  return (
    <div className="bg-background text-muted-foreground flex h-screen w-full flex-col items-center justify-center gap-3" role="status" aria-busy="true">
      <Loader2 className="text-primary size-8 animate-spin" aria-hidden />
      <p className="text-sm">{text}</p>
    </div>
  )
}
