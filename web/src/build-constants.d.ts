// Set by the build from the program's version (build/program-version.ts).
declare const __LUMENDESK_VERSION__: string
