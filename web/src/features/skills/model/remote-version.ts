import { FRONTEND_VERSION } from '../../../services/frontend-debug'
import type { HubSkill, InstalledSkill, RemoteVersionStatus, SkillRegistryEntry } from '../api/types'

export type HubState = 'ready' | 'failed'

function versionPart(text: string | undefined): number {
  const parsed = Number.parseInt(text ?? '', 10)
  return Number.isNaN(parsed) ? 0 : parsed
}

// Positive when `a` is newer, negative when older, 0 when equal; parts are
// compared as integers (1.10 > 1.9) and a missing part counts 0 (1.2 = 1.2.0).
export function compareVersions(a: string, b: string): number {
  const left = a.split('.')
  const right = b.split('.')
  const length = Math.max(left.length, right.length)
  for (let index = 0; index < length; index += 1) {
    const difference = versionPart(left[index]) - versionPart(right[index])
    if (difference !== 0) return difference
  }
  return 0
}

const PACKAGE_URL_KEYS = ['signed_package_url', 'signedPackageUrl', 'download_url', 'downloadUrl'] as const

export function resolvePackageUrl(entry: HubSkill): string | null {
  const meta = entry.meta && typeof entry.meta === 'object' ? entry.meta : {}
  let url: string | undefined
  for (const key of PACKAGE_URL_KEYS) {
    const value = meta[key]
    if (typeof value === 'string') {
      url = value
      break
    }
  }
  if (url) return url
  return entry.package_url ? entry.package_url : null
}

function minClientVersionOf(entry: HubSkill): string | null {
  if (typeof entry.min_client_version === 'string') return entry.min_client_version
  const fromMeta = entry.meta?.min_client_version
  return typeof fromMeta === 'string' ? fromMeta : null
}

const needsReinstall = (status: string) => status === 'broken' || status === 'missing'

export function computeRemoteVersionStatus(
  skills: readonly SkillRegistryEntry[],
  hubByCode: ReadonlyMap<string, HubSkill>,
  hubState: HubState,
): InstalledSkill[] {
  return skills.map((skill) => {
    const entry = hubByCode.get(skill.code)
    const remoteVersion = entry?.version ? entry.version : null
    const remoteMinClientVersion = entry ? minClientVersionOf(entry) : null
    let status: RemoteVersionStatus = hubState === 'failed' ? 'check_failed' : 'checking'
    if (hubState === 'ready') {
      if (!entry) status = 'not_found'
      else if (remoteMinClientVersion && compareVersions(remoteMinClientVersion, FRONTEND_VERSION) > 0) status = 'incompatible'
      else if (compareVersions(remoteVersion || skill.version, skill.version) > 0) status = 'upgradable'
      else status = 'latest'
    }
    if (needsReinstall(skill.status) && entry && status !== 'incompatible') status = 'upgradable'
    return {
      ...skill,
      remoteVersionStatus: status,
      remoteVersion,
      remoteMinClientVersion,
      remotePackageUrl: entry ? resolvePackageUrl(entry) : null,
    }
  })
}

export interface RemoteBadge {
  text: string
  tone: 'grey' | 'green' | 'blue' | 'amber' | 'red'
  action: string | null
}

export function remoteBadge(skill: Pick<InstalledSkill, 'remoteVersionStatus' | 'status'>): RemoteBadge {
  switch (skill.remoteVersionStatus) {
    case 'checking':
      return { text: '检查中', tone: 'grey', action: null }
    case 'latest':
      return { text: '最新版', tone: 'green', action: null }
    case 'upgradable':
      return needsReinstall(skill.status)
        ? { text: '可重装', tone: 'amber', action: '重装' }
        : { text: '可升级', tone: 'blue', action: '升级' }
    case 'incompatible':
      return { text: '版本不兼容', tone: 'red', action: null }
    case 'not_found':
      return { text: '仓库无此技能', tone: 'grey', action: null }
    case 'check_failed':
      return { text: '检查失败', tone: 'red', action: '重试检查' }
  }
}
