import { useState } from 'react'
import { BUILTIN_LOGO_URL } from './builtin-logo'
import { useClientConfig } from '../services/client-config/ClientConfigProvider'
import { mergeClassNames } from '../components/ui/merge-class-names'

// The configured logo, or the built-in one where that fails to load.
export function AppLogo({ className, alt }: { className?: string; alt: string }) {
  const { config } = useClientConfig()
  const [failedPath, setFailedPath] = useState<string | null>(null)
  const source = failedPath === config.logoPath ? BUILTIN_LOGO_URL : config.logoPath
  return (
    <img
      src={source}
      alt={alt}
      className={mergeClassNames('size-9 rounded-xl', className)}
      onError={() => setFailedPath(config.logoPath)}
    />
  )
}
