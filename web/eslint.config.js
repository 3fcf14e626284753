import { readdirSync } from 'node:fs'
import js from '@eslint/js'
import { createNodeResolver, importX } from 'eslint-plugin-import-x'
import reactHooks from 'eslint-plugin-react-hooks'
import globals from 'globals'
import tseslint from 'typescript-eslint'

// Each folder under src/features is one feature. A feature imports its own
// folder and the shared folders; pages, the app and the settings dialog put
// features together. The test fakes (test/) may reach into any feature.
const FEATURES = readdirSync(new URL('./src/features', import.meta.url), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name)

// The shared folders from the bottom up; a folder imports only the rows below
// its own, never one beside it.
const SHARED_ORDER = [
  ['lib'],
  ['services'],
  ['i18n', 'theme', 'storage'],
  ['hooks', 'components/ui'],
  ['layout'],
  ['components/markdown', 'components/sidebar'],
]
const COMPOSERS = ['./src/pages', './src/app', './src/settings', './src/features']

const sharedOrder = SHARED_ORDER.flatMap((row, level) =>
  row.map((folder) => ({
    target: `./src/${folder}`,
    from: [
      ...COMPOSERS,
      ...SHARED_ORDER.slice(level)
        .flat()
        .filter((other) => other !== folder)
        .map((other) => `./src/${other}`),
    ],
    message: `The shared folders import only those below them (${SHARED_ORDER.map((shared) => shared.join(', ')).join(' < ')}), and none imports a feature, a page, the app or the settings dialog.`,
  })),
)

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
  ...sharedOrder,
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
