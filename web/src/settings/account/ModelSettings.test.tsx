import { render, screen, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import type { NyOrvaneValue } from '../../features/account/components/NyOrvaneProvider'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { createDefaultSettings } from '../../services/settings/model'
import { getSettings, saveSettings } from '../../services/settings/store'
import { installFakeBridge, resetPage } from '../../test/native'
import { ModelSettings } from './ModelSettings'

vi.mock('../../features/account/components/NyOrvaneProvider', () => ({
  useNyOrvane: () => ({ bootstrap: null, offline: false, stale: false, refreshQuota: async () => undefined }) as unknown as NyOrvaneValue,
}))

afterEach(resetPage)

describe('model page', () => {
  it.each([
    { persistentSecrets: false, language: 'en-US', shown: /model API keys stay unprotected/ },
    { persistentSecrets: false, language: 'zh-CN', shown: /模型 API 密钥以未受保护的形式保留/ },
    { persistentSecrets: true, language: 'en-US', shown: null },
  ] as const)('says when API keys have no protected storage ($persistentSecrets, $language)', async ({ persistentSecrets, language, shown }) => {
    const bridge = await installFakeBridge({ persistentSecrets })
    saveSettings({ ...getSettings(), language })
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <ModelSettings settings={createDefaultSettings()} onSettingsChange={() => undefined} />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    await waitFor(() => expect(bridge.calls.some((call) => call.command === 'plugin:secrets|set')).toBe(true))
    if (shown) expect(await screen.findByRole('note')).toHaveTextContent(shown)
    else expect(screen.queryByRole('note')).toBeNull()
    // The probe leaves nothing behind.
    await waitFor(() => expect(bridge.secrets.size).toBe(0))
  })
})
