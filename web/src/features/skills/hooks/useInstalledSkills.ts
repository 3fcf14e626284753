import { useCallback, useEffect, useMemo, useState } from 'react'
import { listInstalledSkills } from '../api/skills-client'
import type { HubSkill, InstalledSkill, SkillPrivateConfigState, SkillRegistryEntry } from '../api/types'
import { filterSkills, needsPrivateConfig } from '../model/installed-skills'
import { computeRemoteVersionStatus, type HubState } from '../model/remote-version'
import { useHubSkillsRequest } from './hub-skills'

function hubMapOf(entries: readonly HubSkill[]): Map<string, HubSkill> {
  return new Map(entries.map((entry) => [entry.skill_code, entry]))
}

export function useInstalledSkills(skillsEnabled: boolean) {
  const fetchHubSkills = useHubSkillsRequest()
  const [entries, setEntries] = useState<SkillRegistryEntry[]>([])
  const [hubByCode, setHubByCode] = useState<Map<string, HubSkill>>(() => new Map())
  const [hubState, setHubState] = useState<HubState>('ready')
  const [recentlyImportedSkillCode, setRecentlyImportedSkillCode] = useState<string | null>(null)
  // The switch position the list was last loaded for: a new position loads again.
  const [loadedFor, setLoadedFor] = useState<boolean | null>(null)
  const loading = loadedFor !== skillsEnabled
  const [searchQuery, setSearchQuery] = useState('')
  const [showInactive, setShowInactive] = useState(true)
  const [showConfigIssuesOnly, setShowConfigIssuesOnly] = useState(false)

  useEffect(() => {
    let current = true
    void (async () => {
      try {
        const [installed, hub] = await Promise.allSettled([listInstalledSkills(), fetchHubSkills()])
        if (!current) return
        setEntries(installed.status === 'fulfilled' && Array.isArray(installed.value) ? installed.value : [])
        if (hub.status === 'fulfilled') {
          setHubByCode(hubMapOf(hub.value))
          setHubState('ready')
        } else {
          setHubByCode(new Map())
          setHubState('failed')
        }
        setRecentlyImportedSkillCode(null)
      } catch (error) {
        console.error('[InstalledSkillsSettings] Failed to load skill registry:', error)
        if (current) setEntries([])
      } finally {
        if (current) setLoadedFor(skillsEnabled)
      }
    })()
    return () => {
      current = false
    }
  }, [skillsEnabled, fetchHubSkills])

  const skills = useMemo(() => computeRemoteVersionStatus(entries, hubByCode, hubState), [entries, hubByCode, hubState])

  const filteredSkills = useMemo(
    () => filterSkills(skills, { searchQuery, showInactive, showConfigIssuesOnly, recentlyImportedSkillCode }),
    [skills, searchQuery, showInactive, showConfigIssuesOnly, recentlyImportedSkillCode],
  )
  const skillsNeedingConfig = useMemo(() => skills.filter(needsPrivateConfig), [skills])

  const replaceSkills = useCallback((next: SkillRegistryEntry[]) => setEntries(Array.isArray(next) ? next : []), [])

  const updateSkill = useCallback((updated: SkillRegistryEntry) => {
    setEntries((list) => list.map((entry) => (entry.id === updated.id ? updated : entry)))
  }, [])

  const updateSkillPrivateConfig = useCallback((code: string, state: SkillPrivateConfigState) => {
    setEntries((list) => list.map((entry) => (entry.code === code ? { ...entry, privateConfig: state } : entry)))
  }, [])

  const refreshRemoteStatuses = useCallback(async () => {
    const hub = await fetchHubSkills()
    setHubByCode(hubMapOf(hub))
    setHubState('ready')
  }, [fetchHubSkills])

  // Keeps the map of the last good fetch, so broken skills that it had can
  // still be reinstalled.
  const markRemoteCheckFailed = useCallback(() => setHubState('failed'), [])

  const clearConsistencyDependentState = useCallback((code: string) => {
    setRecentlyImportedSkillCode((recent) => (recent === code ? null : recent))
  }, [])

  return {
    skills: skills as InstalledSkill[],
    filteredSkills,
    skillsNeedingConfig,
    recentlyImportedSkillCode,
    setRecentlyImportedSkillCode,
    loading,
    searchQuery,
    setSearchQuery,
    showInactive,
    setShowInactive,
    showConfigIssuesOnly,
    setShowConfigIssuesOnly,
    replaceSkills,
    updateSkill,
    updateSkillPrivateConfig,
    refreshRemoteStatuses,
    markRemoteCheckFailed,
    clearConsistencyDependentState,
  }
}
