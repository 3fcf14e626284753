import { isRouteErrorResponse, Link, useRouteError } from 'react-router'

export function describeRouteError(error: unknown): string {
  if (isRouteErrorResponse(error)) return `${error.status} ${error.statusText}`
  if (error instanceof Error) return error.message
  return 'Unknown error'
}

// Shown in place of a page that failed to render, and for a path that no
// route matches (attributed to "/", as 404 Not Found). English only: it must
// not depend on anything that may have failed.
export function ErrorPage() {
  const error = useRouteError()
  return (
    <div className="bg-background text-foreground flex min-h-screen items-center justify-center p-6">
      <div className="bg-card text-card-foreground w-full max-w-lg rounded-2xl border p-8 shadow-sm">
        <h1 className="text-2xl font-semibold tracking-tight">Application Error</h1>
        <p className="text-muted-foreground mt-2 text-sm">
          The app hit an unexpected error. Please go back to Home and retry.
        </p>
        <pre className="mt-4 overflow-auto rounded-lg p-3 text-xs whitespace-pre-wrap">{describeRouteError(error)}</pre>
        <Link to="/" className="mt-6 inline-block text-sm font-medium">
          Back to Home
        </Link>
      </div>
    </div>
  )
}
