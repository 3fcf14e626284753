// The logo built into the interface (under a build name), shown where the
// configured logo cannot be loaded.
import logoUrl from '../assets/logo.webp'

export const BUILTIN_LOGO_URL: string = logoUrl
