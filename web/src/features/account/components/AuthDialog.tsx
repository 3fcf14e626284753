import { Eye, EyeOff, Loader2 } from 'lucide-react'
import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore, type FormEvent, type ReactNode } from 'react'
import { ACCOUNT_SERVICE_BASE_URL } from '../../../services/app-constants'
import { useAppName } from '../../../i18n/useAppName'
import { logFrontendEvent } from '../../../services/frontend-debug'
import {
  getLastPasswordLoginAccount,
  getLastPhoneLoginMobile,
  getRememberedPassword,
  saveLastPasswordLogin,
  saveLastPhoneLoginMobile,
} from '../model/login-form-prefs'
import { maskMobile } from '../model/mask-mobile'
import { useNyOrvane } from '../../../services/account-session/account-context'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { useOwnTexts } from '../../../i18n/own-texts'
import { ARIA_TEXTS } from '../../../i18n/aria-texts'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { sessionKeptAcrossRestarts, subscribeSessionKept } from '../../../services/account-session/account-credentials'

// The login dialog. It lies over everything while nobody is signed in and
// cannot be dismissed. Its content mounts afresh each time it opens, so every
// opening starts from the stored preferences.

type Mode = 'phone' | 'password' | 'register' | 'changePassword'

const MODES: Record<Mode, { title: string; submit: string; description: string }> = {
  phone: { title: '欢迎回来', submit: '验证并登录', description: '使用手机号和短信验证码登录' },
  password: { title: '账号密码登录', submit: '登录账号', description: '使用账号和密码登录' },
  register: { title: '创建账号', submit: '创建并返回登录', description: '创建账号后返回账号密码登录' },
  changePassword: { title: '修改密码', submit: '验证并修改', description: '创建账号后返回账号密码登录' },
}

export const CODE_COUNTDOWN_SECONDS = 60
const SEND_CODE_TARGET_URL = `${ACCOUNT_SERVICE_BASE_URL}/lumendesk/v1/auth/send-code`
const INVITE_HINT = '若账号已绑定邀请码，当前输入会自动忽略。'

interface PasswordTexts {
  label: string
  placeholder: string
  autoComplete: string
  hideLabel: string
  showLabel: string
}

interface Message {
  tone: 'success' | 'error'
  text: string
}

function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

function rememberedFor(account: string) {
  const password = getRememberedPassword(account)
  return { password, remember: Boolean(account.trim()) && Boolean(password) }
}

function lastPasswordLogin() {
  const account = getLastPasswordLoginAccount()
  return { account, ...rememberedFor(account) }
}

export function AuthDialog({ open }: { open: boolean }) {
  return (
    <Dialog open={open}>
      <DialogContent
        showCloseButton={false}
        onEscapeKeyDown={(event) => event.preventDefault()}
        onInteractOutside={(event) => event.preventDefault()}
        className="gap-5 sm:max-w-md"
      >
        <AuthDialogBody />
      </DialogContent>
    </Dialog>
  )
}

function Field({ id, label, children }: { id: string; label: string; children: ReactNode }) {
  return (
    <div className="grid gap-1.5">
      <label htmlFor={id} className="text-foreground text-sm font-medium">
        {label}
      </label>
      {children}
    </div>
  )
}

const INPUT =
  'border-input bg-background placeholder:text-muted-foreground focus-visible:ring-ring/50 h-10 w-full min-w-0 rounded-md border px-3 text-sm outline-none focus-visible:ring-[3px]'

function TextInput(props: React.ComponentProps<'input'>) {
  return <input {...props} className={mergeClassNames(INPUT, props.className)} />
}

function PasswordInput({
  shown,
  onToggle,
  hideLabel,
  showLabel,
  ...props
}: React.ComponentProps<'input'> & { shown: boolean; onToggle: () => void; hideLabel: string; showLabel: string }) {
  return (
    <div className="relative">
      <TextInput {...props} type={shown ? 'text' : 'password'} className="pr-10" />
      <button
        type="button"
        onClick={onToggle}
        aria-label={shown ? hideLabel : showLabel}
        className="text-muted-foreground hover:text-foreground absolute inset-y-0 right-0 flex w-10 items-center justify-center border-0 bg-transparent"
      >
        {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
      </button>
    </div>
  )
}

function AuthDialogBody() {
  const ariaTexts = useOwnTexts(ARIA_TEXTS)
  const account = useNyOrvane()
  const { appName } = useAppName()
  const ids = useId()
  const [mode, setMode] = useState<Mode>('phone')
  const [mobile, setMobile] = useState(() => getLastPhoneLoginMobile())
  const [code, setCode] = useState('')
  const [inviteCode, setInviteCode] = useState('')
  const [initialLogin] = useState(lastPasswordLogin)
  const [accountName, setAccountName] = useState(initialLogin.account)
  const [password, setPassword] = useState(initialLogin.password)
  const [rememberPassword, setRememberPassword] = useState(initialLogin.remember)
  const [newPassword, setNewPassword] = useState('')
  const [confirmPassword, setConfirmPassword] = useState('')
  const [showPassword, setShowPassword] = useState(false)
  const [showNewPasswords, setShowNewPasswords] = useState(false)
  const [message, setMessage] = useState<Message | null>(null)
  const [sending, setSending] = useState(false)
  const [submitting, setSubmitting] = useState(false)
  const [countdown, setCountdown] = useState(0)
  const timer = useRef<ReturnType<typeof setInterval> | null>(null)

  const stopCountdown = useCallback(() => {
    if (timer.current) clearInterval(timer.current)
    timer.current = null
  }, [])
  useEffect(() => stopCountdown, [stopCountdown])

  const startCountdown = (seconds: number) => {
    stopCountdown()
    let left = seconds
    setCountdown(left)
    timer.current = setInterval(() => {
      if (left <= 1) {
        left = 0
        stopCountdown()
      } else {
        left -= 1
      }
      setCountdown(left)
    }, 1000)
  }

  const hidePasswords = () => {
    setShowPassword(false)
    setShowNewPasswords(false)
  }

  const toRegister = () => {
    setMode('register')
    setMessage(null)
    setAccountName('')
    setPassword('')
    setConfirmPassword('')
    setNewPassword('')
    setInviteCode('')
    setRememberPassword(false)
    hidePasswords()
  }

  const toChangePassword = () => {
    setMode('changePassword')
    setMessage(null)
    setAccountName('')
    setPassword('')
    setConfirmPassword('')
    setInviteCode('')
    setNewPassword('')
    hidePasswords()
  }

  const toPassword = () => {
    setMode('password')
    setMessage(null)
    setConfirmPassword('')
    setNewPassword('')
    setInviteCode('')
    hidePasswords()
    const last = lastPasswordLogin()
    setAccountName(last.account)
    setPassword(last.password)
    setRememberPassword(last.remember)
  }

  const toPhone = () => {
    setMode('phone')
    setMessage(null)
  }

  const changeAccount = (text: string) => {
    setAccountName(text)
    if (mode !== 'password') return
    const remembered = rememberedFor(text)
    setPassword(remembered.password)
    setRememberPassword(remembered.remember)
  }

  const sendCode = async () => {
    setMessage(null)
    setSending(true)
    const masked = maskMobile(mobile)
    const page = typeof location === 'undefined' ? null : location
    void logFrontendEvent('info', 'AuthDialog send-code started', {
      mobile: masked,
      targetUrl: SEND_CODE_TARGET_URL,
      userAgent: typeof navigator === 'undefined' ? 'unknown' : navigator.userAgent || 'unknown',
      protocol: page?.protocol || 'unknown',
      href: page?.href || 'unknown',
    })
    try {
      await account.sendLoginCode(mobile.trim())
      void logFrontendEvent('info', 'AuthDialog send-code succeeded', { mobile: masked, targetUrl: SEND_CODE_TARGET_URL })
      startCountdown(CODE_COUNTDOWN_SECONDS)
      setMessage({ tone: 'success', text: '验证码已发送，请留意短信。' })
    } catch (error) {
      setMessage({ tone: 'error', text: failureText(error, '发送验证码失败') })
      const failure = error instanceof Error ? error : new Error(String(error))
      void logFrontendEvent('error', 'AuthDialog send-code failed', {
        mobile: masked,
        targetUrl: SEND_CODE_TARGET_URL,
        errorMessage: failure.message,
        errorName: failure.name,
        errorStack: failure.stack,
      })
    } finally {
      setSending(false)
    }
  }

  const invite = () => inviteCode.trim() || undefined

  const actions: Record<Mode, () => Promise<void>> = {
    phone: async () => {
      try {
        await account.loginWithPhoneCode({ mobile: mobile.trim(), code: code.trim(), inviteCode: invite() })
      } catch (error) {
        setMessage({ tone: 'error', text: failureText(error, '登录失败') })
        return
      }
      await saveLastPhoneLoginMobile(mobile).catch((error: unknown) => console.error('[ny-orvane] saveLastPhoneLoginMobile failed:', error))
    },
    password: async () => {
      try {
        await account.loginWithPassword({ account: accountName.trim(), password, inviteCode: invite() })
      } catch (error) {
        setMessage({ tone: 'error', text: failureText(error, '登录失败') })
        return
      }
      await saveLastPasswordLogin({ account: accountName, password, rememberPassword }).catch((error: unknown) =>
        console.error('[ny-orvane] saveLastPasswordLogin failed:', error),
      )
    },
    register: async () => {
      if (password !== confirmPassword) {
        setMessage({ tone: 'error', text: '两次输入的密码不一致' })
        return
      }
      try {
        await account.registerAccount({ account: accountName.trim(), password, inviteCode: invite() })
      } catch (error) {
        setMessage({ tone: 'error', text: failureText(error, '注册失败') })
        return
      }
      setMode('password')
      setPassword('')
      setConfirmPassword('')
      setInviteCode('')
      setMessage({ tone: 'success', text: '账号已创建，请使用账号密码登录。' })
    },
    changePassword: async () => {
      if (newPassword === password) {
        setMessage({ tone: 'error', text: '新旧密码不能相同' })
        return
      }
      try {
        await account.changePassword({ account: accountName.trim(), oldPassword: password, newPassword })
      } catch (error) {
        setMessage({ tone: 'error', text: failureText(error, '修改密码失败') })
        return
      }
      setMode('password')
      setPassword('')
      setNewPassword('')
      setConfirmPassword('')
      setMessage({ tone: 'success', text: '密码已修改，请使用新密码登录。' })
    },
  }

  const blank = (text: string) => text.trim() === ''
  const incomplete: Record<Mode, boolean> = {
    phone: blank(mobile) || blank(code),
    password: blank(accountName) || password === '',
    register: blank(accountName) || password === '' || confirmPassword === '',
    changePassword: blank(accountName) || password === '' || newPassword === '',
  }

  const submit = async (event: FormEvent) => {
    event.preventDefault()
    if (submitting || incomplete[mode]) return
    setMessage(null)
    setSubmitting(true)
    try {
      await actions[mode]()
    } finally {
      setSubmitting(false)
    }
  }

  const field = (name: string) => `${ids}-${name}`
  const inviteField = (withHint: boolean) => (
    <Field id={field('invite')} label="邀请码">
      <TextInput
        id={field('invite')}
        value={inviteCode}
        onChange={(event) => setInviteCode(event.target.value)}
        placeholder="如有邀请码可填写"
        autoComplete="off"
      />
      {withHint && <p className="text-muted-foreground text-xs">{INVITE_HINT}</p>}
    </Field>
  )

  const passwordField = (name: string, texts: PasswordTexts, value: string, onChange: (text: string) => void, shown: boolean, onToggle: () => void) => (
    <Field id={field(name)} label={texts.label}>
      <PasswordInput
        id={field(name)}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={texts.placeholder}
        autoComplete={texts.autoComplete}
        shown={shown}
        onToggle={onToggle}
        hideLabel={texts.hideLabel}
        showLabel={texts.showLabel}
      />
    </Field>
  )
  const toggleShowPassword = () => setShowPassword((shown) => !shown)
  const toggleShowNewPasswords = () => setShowNewPasswords((shown) => !shown)
  const eye = { hideLabel: '隐藏密码', showLabel: '显示密码' }
  const passwordText: Record<Exclude<Mode, 'phone'>, PasswordTexts> = {
    password: { label: '密码', placeholder: '请输入密码', autoComplete: 'current-password', ...eye },
    register: { label: '密码', placeholder: '请设置密码', autoComplete: 'new-password', ...eye },
    changePassword: { label: '原密码', placeholder: '请输入原密码', autoComplete: 'off', ...eye },
  }
  const newPasswordText: PasswordTexts = { label: '新密码', placeholder: '请输入新密码', autoComplete: 'off', hideLabel: '隐藏新密码', showLabel: '显示新密码' }
  const confirmText: PasswordTexts = {
    label: '确认密码',
    placeholder: '再次输入密码',
    autoComplete: 'new-password',
    hideLabel: '隐藏确认密码',
    showLabel: '显示确认密码',
  }
  const link = 'text-primary h-auto p-0 text-sm font-medium'

  return (
    <>
      <DialogHeader>
        <div className="text-muted-foreground flex items-center gap-2 text-sm font-medium">
          <span className="bg-primary size-2 rounded-full" aria-hidden />
          {appName}
        </div>
        <DialogTitle className="text-2xl">{MODES[mode].title}</DialogTitle>
        <DialogDescription className="sr-only">{MODES[mode].description}</DialogDescription>
      </DialogHeader>
      <form className="grid gap-4" onSubmit={(event) => void submit(event)} noValidate>
        {mode === 'phone' ? (
          <>
            <Field id={field('mobile')} label="手机号">
              <TextInput
                id={field('mobile')}
                value={mobile}
                onChange={(event) => setMobile(event.target.value)}
                placeholder="请输入手机号"
                inputMode="tel"
                autoComplete="tel"
              />
            </Field>
            <Field id={field('code')} label="短信验证码">
              <div className="flex gap-2">
                <TextInput
                  id={field('code')}
                  value={code}
                  onChange={(event) => setCode(event.target.value)}
                  placeholder="输入收到的验证码"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                />
                <Button
                  type="button"
                  variant="outline"
                  className="h-10 w-28 shrink-0"
                  disabled={sending || countdown > 0 || blank(mobile)}
                  onClick={() => void sendCode()}
                >
                  {sending ? <Loader2 className="size-4 animate-spin" aria-label={ariaTexts.sending} /> : countdown > 0 ? `${countdown}s` : '获取验证码'}
                </Button>
              </div>
            </Field>
            {inviteField(true)}
          </>
        ) : (
          <>
            <Field id={field('account')} label="账号">
              <TextInput
                id={field('account')}
                value={accountName}
                onChange={(event) => changeAccount(event.target.value)}
                placeholder="请输入账号"
                autoComplete={mode === 'password' ? 'username' : 'off'}
              />
            </Field>
            {passwordField('password', passwordText[mode], password, setPassword, showPassword, toggleShowPassword)}
            {mode === 'password' && (
              <>
                <label className="text-foreground flex items-center gap-2 text-sm">
                  <input
                    type="checkbox"
                    className="accent-primary size-4"
                    checked={rememberPassword}
                    onChange={(event) => setRememberPassword(event.target.checked)}
                  />
                  帮我记住密码
                </label>
                {inviteField(true)}
              </>
            )}
            {mode === 'changePassword' &&
              passwordField('new-password', newPasswordText, newPassword, setNewPassword, showNewPasswords, toggleShowNewPasswords)}
            {mode === 'register' && (
              <>
                {passwordField('confirm', confirmText, confirmPassword, setConfirmPassword, showNewPasswords, toggleShowNewPasswords)}
                {inviteField(false)}
              </>
            )}
          </>
        )}

        {message && (
          <p
            role={message.tone === 'error' ? 'alert' : 'status'}
            className={mergeClassNames(
              'rounded-md border px-3 py-2 text-sm',
              message.tone === 'success'
                ? 'border-green-200 bg-green-50 text-green-700 dark:border-green-900 dark:bg-green-950 dark:text-green-300'
                : 'border-amber-200 bg-amber-50 text-amber-800 dark:border-amber-900 dark:bg-amber-950 dark:text-amber-300',
            )}
          >
            {message.text}
          </p>
        )}

        <Button type="submit" size="lg" className="w-full" disabled={submitting || incomplete[mode]}>
          {submitting && <Loader2 className="size-4 animate-spin" aria-hidden />}
          {MODES[mode].submit}
        </Button>

        <div className="flex flex-wrap items-center justify-between gap-2">
          {mode === 'password' && (
            <div className="flex gap-4">
              <Button type="button" variant="link" className={link} onClick={toRegister}>
                还没有账号？去创建
              </Button>
              <Button type="button" variant="link" className={link} onClick={toChangePassword}>
                修改密码
              </Button>
            </div>
          )}
          {mode === 'changePassword' && (
            <Button type="button" variant="link" className={link} onClick={toPassword}>
              返回账号密码登录
            </Button>
          )}
          {mode === 'register' && <span className="text-muted-foreground text-sm">创建后将回到账号密码登录</span>}
          {mode === 'phone' ? (
            <Button type="button" variant="link" className={link} onClick={toPassword}>
              使用账号密码登录
            </Button>
          ) : (
            <Button type="button" variant="link" className={link} onClick={toPhone}>
              使用手机号验证码登录
            </Button>
          )}
        </div>
        <SessionStorageNotice />
      </form>
    </>
  )
}

// Without a protected storage the session lives only as long as the
// program runs; once a sign-in has found that out, the dialog says so.
export function SessionStorageNotice() {
  const { t } = useLanguage()
  const kept = useSyncExternalStore(subscribeSessionKept, sessionKeptAcrossRestarts)
  if (kept !== false) return null
  return (
    <p role="note" data-testid="session-not-kept" className="text-muted-foreground text-xs">
      {t.settings.sessionNotKept}
    </p>
  )
}
