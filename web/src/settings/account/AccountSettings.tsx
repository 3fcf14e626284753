import { Camera, LoaderCircle, UserRound } from 'lucide-react'
import { useRef, useState, type ReactNode } from 'react'
import { useLanguage } from '../../i18n/LanguageProvider'
import { Button } from '../../components/ui/button'
import { useNyOrvane } from '../../features/account/components/NyOrvaneProvider'
import { SessionStorageNotice } from '../../features/account/components/AuthDialog'
import { accountStatusText, timeText } from '../../features/account/model/account-values'
import { cropAvatar } from '../../features/account/model/crop-avatar'
import { messageOf } from '../error-text'

function Tile({ label, value }: { label: string; value: ReactNode }) {
  return (
    <div className="bg-muted rounded-lg px-3 py-2">
      <div className="text-muted-foreground text-xs">{label}</div>
      <div className="truncate text-sm">{value}</div>
    </div>
  )
}


export function AccountSettings() {
  const { session, bootstrap, offline, stale, updateProfile, refreshRemoteState, logout } = useNyOrvane()
  const { language, t } = useLanguage()
  const user = session?.user
  const userNickname = typeof user?.nickname === 'string' ? user.nickname : ''
  const userAvatar = typeof user?.avatar === 'string' ? user.avatar : ''
  const [nickname, setNickname] = useState(userNickname)
  const [pendingAvatar, setPendingAvatar] = useState('')
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState('')
  const [seenUser, setSeenUser] = useState({ nickname: userNickname, avatar: userAvatar })
  const chooser = useRef<HTMLInputElement>(null)

  // A changed user in the session (a save, a refresh) resets the form.
  if (seenUser.nickname !== userNickname || seenUser.avatar !== userAvatar) {
    setSeenUser({ nickname: userNickname, avatar: userAvatar })
    setNickname(userNickname)
    setPendingAvatar('')
  }

  const preview = pendingAvatar || userAvatar
  const changed = nickname.trim() !== userNickname || Boolean(pendingAvatar)

  const onChooseAvatar = async (file: File | undefined) => {
    setError('')
    try {
      if (file) setPendingAvatar(await cropAvatar(file))
    } catch (failure) {
      setError(messageOf(failure, '头像处理失败'))
    } finally {
      if (chooser.current) chooser.current.value = ''
    }
  }

  const onSave = async () => {
    const trimmed = nickname.trim()
    if (!trimmed) {
      setError('昵称不能为空')
      return
    }
    if (!changed) return
    setSaving(true)
    setError('')
    try {
      await updateProfile({ nickname: trimmed, ...(pendingAvatar ? { avatar_data: pendingAvatar } : {}) })
      setPendingAvatar('')
    } catch (failure) {
      setError(messageOf(failure, '保存失败'))
    } finally {
      setSaving(false)
    }
  }

  const lastLogin = bootstrap?.data.user?.last_login_time

  return (
    <div className="max-w-2xl space-y-6">
      <section className="lumen-card flex flex-col gap-4 p-5 sm:flex-row">
        <button
          type="button"
          aria-label={t.settings.avatar}
          className="group bg-muted relative size-20 shrink-0 overflow-hidden rounded-full"
          onClick={() => chooser.current?.click()}
        >
          {preview ? (
            <img src={preview} alt="" className="size-full object-cover" />
          ) : (
            <UserRound className="text-muted-foreground m-auto size-10" />
          )}
          <span className="absolute inset-0 hidden items-center justify-center bg-black/40 group-hover:flex">
            <Camera className="size-5 text-white" />
          </span>
        </button>
        <input
          ref={chooser}
          type="file"
          accept="image/*"
          className="hidden"
          data-testid="avatar-chooser"
          onChange={(event) => void onChooseAvatar(event.target.files?.[0])}
        />
        <div className="min-w-0 flex-1 space-y-3">
          <label className="block space-y-1">
            <span className="text-sm">昵称</span>
            <input
              className="border-input w-full rounded-md border bg-transparent px-3 py-2 text-sm"
              placeholder="请输入昵称"
              value={nickname}
              onChange={(event) => setNickname(event.target.value)}
            />
          </label>
          <div className="grid grid-cols-2 gap-3">
            <Tile label="账号" value={user?.account || '--'} />
            <Tile label="手机号" value={user?.mobile || '--'} />
          </div>
          <div className="flex items-center gap-3">
            <Button disabled={!changed || saving} onClick={() => void onSave()}>
              {saving && <LoaderCircle className="animate-spin" />}
              保存
            </Button>
            {error && (
              <span className="text-destructive text-sm" role="alert">
                {error}
              </span>
            )}
          </div>
        </div>
      </section>

      <div className="grid gap-3 sm:grid-cols-2">
        <div className="lumen-stat-card p-4">
          <div className="text-muted-foreground text-xs">账号状态</div>
          <div className="text-base font-semibold">{accountStatusText(Boolean(session), offline, stale)}</div>
        </div>
        <div className="lumen-stat-card flex items-center justify-between gap-2 p-4">
          <div className="text-muted-foreground text-xs">账号同步</div>
          <Button variant="outline" size="sm" onClick={() => void refreshRemoteState()}>
            更新账号信息
          </Button>
        </div>
      </div>

      <section className="space-y-2">
        <h3 className="text-sm font-medium">安全与同步</h3>
        <Tile label="最近登录" value={timeText(typeof lastLogin === 'number' ? lastLogin : null, language)} />
        <SessionStorageNotice />
      </section>

      <section className="space-y-2">
        <h3 className="text-sm font-medium">账号操作</h3>
        <Button variant="destructive" onClick={() => void logout()}>
          退出登录
        </Button>
      </section>
    </div>
  )
}
