import { readdirSync } from 'node:fs'
import js from '@eslint/js'
import { createNodeResolver, importX } from 'eslint-plugin-import-x'
import reactHooks from 'eslint-plugin-react-hooks'
import globals from 'globals'
import tseslint from 'typescript-eslint'

// Each folder under src/features is one feature. A feature imports its own
// folder and the shared folders (components/, lib/, services/, storage/, i18n/,
// theme/, layout/, hooks/, test/); pages, the app and the settings dialog put
// features together. The test fakes may reach into any feature.
const FEATURES = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name)

const featureBoundaries = [
  ...FEATURES.map((name) => ({
    target: `./src/features/${name}`,
    from: './src/features',
    except: [`./${name}`],
    message: 'A feature imports only its own folder and the shared ones: move what two features share into a shared folder, or let the page hand it in.',
  })),
  {
    target: './src/features',
    from: ['./src/pages', './src/app', './src/settings'],
    message: 'Pages, the app and the settings dialog put features together; a feature does not import them.',
  },
  // The shared folders sit below the features.
  {
    target: ['./src/components', './src/hooks', './src/i18n', './src/layout', './src/lib', './src/services', './src/storage', './src/theme'],
    from: './src/features',
    message: 'The shared folders sit below the features and do not import one.',
  },
]

export default tseslint.config(
  { ignores: ['dist', 'test-results', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended, reactHooks.configs.flat['recommended-latest']],
    plugins: { 'import-x': importX },
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser, ...globals.node } },
    settings: {
      'import-x/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import-x/resolver-next': [createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.jsx', '.json'] })],
    },
    rules: {
      '@typescript-eslint/consistent-type-imports': 'error',
      // Modules that import each other, however far round, load in an order
      // that depends on which one is reached first.
      'import-x/no-cycle': ['error', { ignoreExternal: true, includeTypes: true }],
      'import-x/no-restricted-paths': ['error', { basePath: import.meta.dirname, zones: featureBoundaries }],
    },
  },
)
