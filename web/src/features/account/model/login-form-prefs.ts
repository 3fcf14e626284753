import { getStoredValue, setStoredValue } from '../../../services/settings/store'
import { getRememberedPasswords, saveRememberedPasswords } from '../../../services/account-session/account-credentials'
import type { LoginFormPrefs } from '../../../services/account-session/types'

// The login form's last phone number and account live in the key store; the
// remembered passwords are credentials and live with the session.

export const LOGIN_FORM_PREFS_KEY = 'nyOrvaneLoginFormPrefs'

function storedPrefs(): { lastMobile: string; lastAccount: string } {
  const prefs = { lastMobile: '', lastAccount: '' }
  const text = getStoredValue(LOGIN_FORM_PREFS_KEY)
  if (!text) return prefs
  const decoded: unknown = JSON.parse(text)
  if (!decoded || typeof decoded !== 'object' || Array.isArray(decoded)) return prefs
  const { lastMobile, lastAccount } = decoded as Record<string, unknown>
  if (typeof lastMobile === 'string') prefs.lastMobile = lastMobile
  if (typeof lastAccount === 'string') prefs.lastAccount = lastAccount
  return prefs
}

export function getLoginFormPrefs(): LoginFormPrefs {
  return { ...storedPrefs(), rememberedPasswords: getRememberedPasswords() }
}

export function getLastPhoneLoginMobile(): string {
  return storedPrefs().lastMobile
}

export function getLastPasswordLoginAccount(): string {
  return storedPrefs().lastAccount
}

export function getRememberedPassword(account: string): string {
  return getRememberedPasswords()[account.trim()] ?? ''
}

async function writePrefs(prefs: { lastMobile: string; lastAccount: string }): Promise<void> {
  await setStoredValue(LOGIN_FORM_PREFS_KEY, JSON.stringify(prefs))
}

export async function saveLastPhoneLoginMobile(mobile: string): Promise<void> {
  await writePrefs({ ...storedPrefs(), lastMobile: mobile.trim() })
}

export async function saveLastPasswordLogin(input: { account: string; password: string; rememberPassword: boolean }): Promise<void> {
  const account = input.account.trim()
  await writePrefs({ ...storedPrefs(), lastAccount: account })
  const passwords = getRememberedPasswords()
  const before = passwords[account]
  if (input.rememberPassword && account) passwords[account] = input.password
  else delete passwords[account]
  if (passwords[account] !== before) await saveRememberedPasswords(passwords)
}
