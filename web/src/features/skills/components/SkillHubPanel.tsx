import { RefreshCw, Search } from 'lucide-react'
import { useCallback, useEffect, useMemo, useState, type MouseEvent } from 'react'
import { Button } from '../../../components/ui/button'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useNyOrvane } from '../../../services/account-session/account-context'
import { installRemoteSkill, listInstalledSkills } from '../api/skills-client'
import type { HubSkill } from '../api/types'
import { describeSkillError } from '../model/error-text'
import { resolvePackageUrl } from '../model/remote-version'
import { getSkillsMessages } from '../model/skills-messages'
import { useHubSkillsRequest } from '../hooks/hub-skills'
import { SkillDetailDialog } from './SkillDetailDialog'
import { MessageBox, ToneBadge } from '../../../components/ui/tone-badge'

const normalisedName = (name: string | null | undefined) => (name ?? '').trim().toLowerCase()

function namesOf(names: (string | null | undefined)[]): Set<string> {
  return new Set(names.map(normalisedName).filter(Boolean))
}

export function SkillHubPanel() {
  const { t } = useLanguage()
  const { status } = useNyOrvane()
  const fetchHubSkills = useHubSkillsRequest()
  const [loading, setLoading] = useState(true)
  const [hubSkills, setHubSkills] = useState<HubSkill[]>([])
  const [searchQuery, setSearchQuery] = useState('')
  const [installingCode, setInstallingCode] = useState<string | null>(null)
  const [success, setSuccess] = useState<string | null>(null)
  const [error, setError] = useState<string | null>(null)
  const [detail, setDetail] = useState<HubSkill | null>(null)
  const [installedCodes, setInstalledCodes] = useState<Set<string>>(() => new Set())
  const [installedNames, setInstalledNames] = useState<Set<string>>(() => new Set())

  const load = useCallback(async () => {
    setLoading(true)
    setError(null)
    const [hub, installed] = await Promise.allSettled([fetchHubSkills(), listInstalledSkills()])
    setHubSkills(hub.status === 'fulfilled' ? hub.value : [])
    const list = installed.status === 'fulfilled' && Array.isArray(installed.value) ? installed.value : []
    setInstalledCodes(new Set(list.map((skill) => skill.code)))
    setInstalledNames(namesOf(list.map((skill) => skill.name)))
    if (hub.status === 'rejected') {
      console.error('[SkillHubPanel] Failed to load remote skills:', hub.reason)
      setHubSkills([])
      setError(getSkillsMessages().repoLoadFailed)
    }
    setLoading(false)
  }, [fetchHubSkills])

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- each sign-in loads the hub once
    if (status === 'authenticated') void load()
  }, [status, load])

  const isInstalled = useCallback(
    (entry: HubSkill) => installedCodes.has(entry.skill_code) || installedNames.has(normalisedName(entry.name)),
    [installedCodes, installedNames],
  )

  const matching = useMemo(() => {
    const query = searchQuery.trim().toLowerCase()
    if (!query) return hubSkills
    return hubSkills.filter((entry) =>
      [entry.name, entry.skill_code, entry.description].some((text) => (text ?? '').toLowerCase().includes(query)),
    )
  }, [hubSkills, searchQuery])
  const installedMatching = matching.filter(isInstalled).length

  const install = async (entry: HubSkill, event: MouseEvent) => {
    event.stopPropagation()
    const messages = getSkillsMessages()
    const packageUrl = resolvePackageUrl(entry)
    if (!packageUrl) {
      setError(messages.packageUrlMissing(entry.name))
      return
    }
    setInstallingCode(entry.skill_code)
    setSuccess(null)
    setError(null)
    try {
      const result = await installRemoteSkill(packageUrl, entry.version)
      setInstalledCodes((codes) => new Set([...codes, entry.skill_code, result.importedSkill.code]))
      setInstalledNames((names) => new Set([...names, ...namesOf([entry.name, result.importedSkill.name])]))
      setSuccess(messages.installedSuccess(result.importedSkill.name))
    } catch (failure) {
      console.error('[SkillHubPanel] Failed to install remote skill:', failure)
      setError(describeSkillError(failure, messages.installFailed))
    } finally {
      setInstallingCode((current) => (current === entry.skill_code ? null : current))
    }
  }

  return (
    <div className="flex flex-col gap-4">
      <div className="lumen-toolbar">
        <label className="lumen-search md:max-w-sm">
          <Search className="text-muted-foreground size-4" aria-hidden />
          <input
            type="search"
            className="min-w-0 flex-1 bg-transparent outline-none"
            placeholder={t.settings.skillsSearchRepository}
            aria-label={t.settings.skillsSearchRepository}
            value={searchQuery}
            onChange={(event) => setSearchQuery(event.target.value)}
          />
        </label>
        <div className="text-muted-foreground flex items-center gap-3 text-sm">
          <span data-testid="hub-count">
            {matching.length} / {hubSkills.length}
            {installedMatching > 0 && `，已安装 ${installedMatching}`}
          </span>
          <Button variant="outline" size="sm" onClick={() => void load()} disabled={loading && status === 'authenticated'}>
            <RefreshCw />
            {t.preview.refresh}
          </Button>
        </div>
      </div>
      {error && <MessageBox tone="error">{error}</MessageBox>}
      {success && <MessageBox tone="success">{success}</MessageBox>}
      {loading ? (
        <p className="lumen-empty">{t.common.loading}</p>
      ) : matching.length === 0 ? (
        <p className="lumen-empty">{t.settings.skillsNoResults}</p>
      ) : (
        <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
          {matching.map((entry) => {
            const installed = isInstalled(entry)
            const installing = installingCode === entry.skill_code
            return (
              <article
                key={entry.id}
                className="lumen-card lumen-card-hover flex cursor-pointer flex-col gap-3"
                data-hub-skill-code={entry.skill_code}
                aria-label={entry.name}
                onClick={() => setDetail(entry)}
              >
                <header className="flex items-start justify-between gap-3">
                  <h3 className="min-w-0 truncate text-sm font-semibold">{entry.name}</h3>
                  <ToneBadge tone={installed ? 'green' : 'grey'}>{installed ? '已安装' : t.settings.skillsPendingInstall}</ToneBadge>
                </header>
                {entry.description && <p className="text-muted-foreground line-clamp-2 text-sm">{entry.description}</p>}
                {entry.tags && entry.tags.length > 0 && (
                  <div className="flex flex-wrap gap-1.5">
                    {entry.tags.slice(0, 3).map((tag) => (
                      <span key={tag} className="lumen-badge-primary">
                        {tag}
                      </span>
                    ))}
                  </div>
                )}
                <footer className="mt-auto flex items-center justify-between gap-2 text-xs">
                  <span className="text-muted-foreground">{entry.version || t.settings.skillsVersionUnknown}</span>
                  <Button
                    size="sm"
                    variant={installed ? 'secondary' : 'default'}
                    disabled={!resolvePackageUrl(entry) || installing || installed}
                    onClick={(event) => void install(entry, event)}
                  >
                    {installed ? '已安装' : installing ? '安装中…' : '安装'}
                  </Button>
                </footer>
              </article>
            )
          })}
        </div>
      )}
      <SkillDetailDialog
        open={detail !== null}
        onOpenChange={(open) => !open && setDetail(null)}
        title={detail?.name ?? ''}
        note="这里展示的是技能仓库元数据介绍，不是 SKILL.md 正文。"
        description={detail?.description}
        fields={
          detail
            ? [
                { label: '技能标识', value: detail.skill_code },
                { label: '版本', value: detail.version || t.settings.skillsVersionUnknown, variant: 'badge' },
              ]
            : []
        }
        tags={detail?.tags}
      />
    </div>
  )
}
