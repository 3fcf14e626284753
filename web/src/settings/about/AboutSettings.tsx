import { Download, FolderOpen, LoaderCircle } from 'lucide-react'
import { useCallback, useEffect, useRef, useState } from 'react'
import { AppLogo } from '../../layout/AppLogo'
import { Button } from '../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog'
import { useLanguage } from '../../i18n/LanguageProvider'
import { getAppName, getAppVersion, getDesktopArch, quitApplication } from '../../lib/native/app'
import { isDesktopShell } from '../../lib/native/bridge'
import { confirmDialog } from '../../lib/native/dialog'
import { openUrl } from '../../lib/native/opener'
import { copyText } from '../../lib/clipboard'
import { useNyOrvane } from '../../features/account/components/NyOrvaneProvider'
import { useClientConfig } from '../../services/client-config/ClientConfigProvider'
import { useAppName } from '../../i18n/useAppName'
import { logFrontendEvent } from '../../services/frontend-debug'
import { openPathWithSystem } from '../../services/open-file'
import { downloadPackage, packageExists, packageTarget } from './download'
import {
  addressForLog,
  checkLatestRelease,
  compareSemanticVersions,
  detectDesktopPlatform,
  formatPackageSize,
  formatTransferSize,
  mainButtonLabelKey,
  validateDownloadUrl,
  type DesktopPlatform,
  type ReleaseRecord,
  type UpdateStatus,
} from './release'
import { messageOf } from '../error-text'

const MODULE = 'AboutSettingsUpdate'
const BUILD = '2026.03.28'

// The product's download page, for machines without a desktop package.
export const DOWNLOAD_PAGE_URL = 'https://lumendesk.example/download?utm_source=lumendesk_desktop'

async function openAddress(url: string): Promise<void> {
  try {
    await openUrl(url)
  } catch {
    window.open(url, '_blank', 'noopener')
  }
}


function browserIdentity() {
  return { userAgent: navigator.userAgent ?? '', platform: navigator.platform ?? '' }
}

export function AboutSettings() {
  const { t, language } = useLanguage()
  const { config } = useClientConfig()
  const { appName: shownName, replaceAppName } = useAppName()
  const { status: sessionStatus } = useNyOrvane()
  const [version, setVersion] = useState('0.0.0')
  const [appName, setAppName] = useState('Lumendesk')
  const [platform, setPlatform] = useState<DesktopPlatform | null>(null)
  const [release, setRelease] = useState<ReleaseRecord | null>(null)
  const [status, setStatus] = useState<UpdateStatus>('idle')
  const [errorText, setErrorText] = useState('')
  const [folder, setFolder] = useState('')
  const [packagePath, setPackagePath] = useState('')
  const [downloadOpen, setDownloadOpen] = useState(false)
  const [installOpen, setInstallOpen] = useState(false)
  const [progress, setProgress] = useState<{ percent: number; received: number; expected: number | null }>({
    percent: 0,
    received: 0,
    expected: null,
  })
  const checkSerial = useRef(0)

  useEffect(() => {
    let active = true
    if (isDesktopShell()) {
      getAppVersion()
        .then((value) => active && value && setVersion(value))
        .catch(() => undefined)
      getAppName()
        .then((value) => active && value && setAppName(value))
        .catch(() => undefined)
    }
    void detectDesktopPlatform(browserIdentity(), { inShell: isDesktopShell(), desktopArch: getDesktopArch }).then(
      (found) => active && setPlatform(found),
    )
    return () => {
      active = false
    }
  }, [])

  const runCheck = useCallback(
    async (clear: boolean) => {
      if (!platform) return
      const serial = ++checkSerial.current
      setStatus('checking')
      setErrorText('')
      try {
        const found = await checkLatestRelease(platform)
        const newer = found && compareSemanticVersions(found.package_version, version) > 0 ? found : null
        if (serial !== checkSerial.current) return
        setRelease(newer)
        if (clear) {
          setFolder('')
          setPackagePath('')
          setInstallOpen(false)
        }
        setStatus(newer ? 'available' : 'latest')
      } catch (error) {
        if (serial !== checkSerial.current) return
        setRelease(null)
        setStatus('error')
        setErrorText(messageOf(error, t.settings.checkFailedRetry))
      }
    },
    [platform, version, t],
  )

  useEffect(() => {
    if (sessionStatus === 'unauthenticated') {
      checkSerial.current += 1
      // Signing out drops whatever the last check found.
      const timer = setTimeout(() => setStatus('idle'))
      return () => clearTimeout(timer)
    }
    if (sessionStatus !== 'authenticated' || !platform) return
    const timer = setTimeout(() => void runCheck(true))
    return () => clearTimeout(timer)
  }, [sessionStatus, platform, version, language, runCheck])

  const signedOut = sessionStatus === 'unauthenticated'
  const busy = status === 'checking' || status === 'downloading'

  const finishWith = (target: { folder: string; path: string }) => {
    setFolder(target.folder)
    setPackagePath(target.path)
    setStatus('downloaded')
    setDownloadOpen(false)
    setInstallOpen(true)
  }

  const onMainButton = async () => {
    if (!platform) return openAddress(DOWNLOAD_PAGE_URL)
    if (signedOut) return
    if (status === 'downloaded' && folder) {
      return openPathWithSystem(folder).catch((error: unknown) => {
        setStatus('error')
        setErrorText(messageOf(error, t.settings.downloadLatestVersionFailed))
      })
    }
    if (status === 'error') return runCheck(false)
    if (status === 'available' && release) setDownloadOpen(true)
  }

  const onDownload = async () => {
    if (!release) return
    const expectedFromRecord = release.package_size > 0 ? release.package_size * 1024 : null
    setStatus('downloading')
    setErrorText('')
    setProgress({ percent: 0, received: 0, expected: expectedFromRecord })
    try {
      const url = validateDownloadUrl(release)
      if (!isDesktopShell()) {
        await openAddress(url)
        setDownloadOpen(false)
        setStatus('available')
        return
      }
      const target = await packageTarget(release, appName)
      if (await packageExists(target.path)) {
        const again = await confirmDialog(t.settings.packageAlreadyDownloadedPrompt)
        if (!again) {
          await openPathWithSystem(target.folder)
          finishWith(target)
          return
        }
      }
      void logFrontendEvent('info', {
        module: MODULE,
        event: 'download.start',
        message: 'Starting desktop update package download',
        data: {
          packageName: release.package_name,
          packageVersion: release.package_version,
          packageUrl: addressForLog(release.package_url),
          packagePath: target.path,
        },
      })
      await downloadPackage(url, target, release.package_size, setProgress, t.settings.downloadLatestVersionFailed)
      await openPathWithSystem(target.folder)
      finishWith(target)
    } catch (error) {
      void logFrontendEvent('error', {
        module: MODULE,
        event: 'download.failed',
        message: 'Desktop update download failed',
        data: {
          currentVersion: version,
          latestVersion: release.package_version ?? null,
          packageName: release.package_name ?? null,
          packageDownloadUrl: addressForLog(release.package_download_url),
          packageUrl: addressForLog(release.package_url),
        },
        error,
      })
      setStatus('error')
      setErrorText(messageOf(error, t.settings.downloadLatestVersionFailed))
    }
  }

  const onQuitForInstall = async () => {
    await logFrontendEvent('info', {
      module: MODULE,
      event: 'install.quit_current',
      message: 'Quitting current app before manual install',
      data: { currentVersion: version, latestVersion: release?.package_version ?? null, packagePath },
    })
    if (isDesktopShell()) await quitApplication()
  }

  const label = t.settings[mainButtonLabelKey(platform !== null, signedOut, status)]

  let info = ''
  if (packagePath) info = `${t.settings.packageSavedTo}: ${packagePath}`
  else if (status === 'available' && release) info = `${t.settings.latestVersionLabel}: ${release.package_version}`
  else if (status === 'error') info = errorText

  const downloading = status === 'downloading'
  const barWidth = progress.expected ? progress.percent : 8

  return (
    <div className="max-w-2xl space-y-6">
      <div className="flex flex-wrap items-center gap-4">
        <AppLogo alt={shownName} className="size-14 rounded-2xl" />
        <div className="min-w-0 flex-1">
          <div className="text-lg font-semibold">{shownName}</div>
          <div className="text-muted-foreground text-sm">{replaceAppName(t.settings.aiPlatform)}</div>
        </div>
        <Button disabled={!signedOut && busy} onClick={() => void onMainButton()}>
          {busy ? <LoaderCircle className="animate-spin" /> : status === 'downloaded' ? <FolderOpen /> : <Download />}
          {label}
        </Button>
      </div>
      {info && (
        <p className="text-muted-foreground text-sm break-all" data-testid="update-info">
          {info}
        </p>
      )}

      <div className="grid grid-cols-2 gap-3">
        <div className="lumen-stat-card p-4">
          <div className="text-muted-foreground text-xs">{t.settings.version}</div>
          <div className="text-base font-semibold" data-testid="app-version">
            {version}
          </div>
        </div>
        <div className="lumen-stat-card p-4">
          <div className="text-muted-foreground text-xs">{t.settings.build}</div>
          <div className="text-base font-semibold">{BUILD}</div>
        </div>
      </div>

      <div className="lumen-card space-y-3 p-4">
        <div>
          <h3 className="text-sm font-semibold">{t.settings.contactUs}</h3>
          <p className="text-muted-foreground text-xs">{t.settings.contactUsDescription}</p>
        </div>
        <div className="flex items-center gap-2 text-sm">
          <span className="text-muted-foreground">{t.settings.wechatId}</span>
          <button type="button" className="text-primary font-mono hover:underline" onClick={() => void copyText(config.wechatId).catch(() => undefined)}>
            {config.wechatId}
          </button>
        </div>
        <figure className="flex flex-col items-start gap-1">
          <img src={config.qrCodePath} alt={t.settings.wechatQR} className="size-32 rounded-lg border object-cover" />
          <figcaption className="text-muted-foreground text-xs">{t.settings.scanQR}</figcaption>
        </figure>
      </div>

      <Dialog open={downloadOpen} onOpenChange={(open) => !downloading && setDownloadOpen(open)}>
        <DialogContent showCloseButton={!downloading}>
          <DialogHeader>
            <DialogTitle>{t.settings.downloadDialogTitle}</DialogTitle>
            <DialogDescription>
              {downloading ? t.settings.downloadDialogDownloadingDescription : t.settings.downloadDialogDescription}
            </DialogDescription>
          </DialogHeader>
          <div className="grid grid-cols-2 gap-3">
            <div className="bg-muted rounded-lg p-3">
              <div className="text-muted-foreground text-xs">{t.settings.downloadDialogVersionLabel}</div>
              <div className="font-semibold">{release?.package_version || '--'}</div>
            </div>
            <div className="bg-muted rounded-lg p-3">
              <div className="text-muted-foreground text-xs">{t.settings.downloadDialogSizeLabel}</div>
              <div className="font-semibold">{formatPackageSize(release?.package_size ?? 0)}</div>
            </div>
          </div>
          {downloading && (
            <div className="space-y-2">
              <div className="text-sm">
                {t.settings.downloadingLatestVersion}{' '}
                {progress.expected ? `${progress.percent}%` : formatTransferSize(progress.received)}
              </div>
              <div className="bg-muted h-2 overflow-hidden rounded-full">
                <div className="bg-primary h-full transition-all" style={{ width: `${barWidth}%` }} />
              </div>
              <div className="text-muted-foreground text-xs">
                {progress.expected
                  ? `${formatTransferSize(progress.received)} / ${formatTransferSize(progress.expected)}`
                  : t.settings.downloadProgressPreparing}
              </div>
            </div>
          )}
          {status === 'error' && errorText && <p className="text-destructive text-sm">{errorText}</p>}
          {!downloading && (
            <DialogFooter>
              <Button variant="outline" onClick={() => setDownloadOpen(false)}>
                {t.settings.downloadDialogLater}
              </Button>
              <Button onClick={() => void onDownload()}>{t.settings.downloadDialogNow}</Button>
            </DialogFooter>
          )}
        </DialogContent>
      </Dialog>

      <Dialog open={installOpen} onOpenChange={setInstallOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.settings.installReadyDialogTitle}</DialogTitle>
            <DialogDescription>{t.settings.installReadyDialogDescription}</DialogDescription>
          </DialogHeader>
          <div className="bg-muted rounded-lg p-3 text-xs break-all">
            {t.settings.packageSavedTo}: {packagePath || '--'}
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setInstallOpen(false)}>
              {t.settings.installReadyDialogLater}
            </Button>
            <Button onClick={() => void onQuitForInstall()}>{t.settings.installReadyDialogQuitNow}</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  )
}
