import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { PathText } from '../../../components/ui/path-text'
import { SecretInput } from '../../../components/ui/secret-input'
import { MessageBox } from '../../../components/ui/tone-badge'
import type { SkillPrivateConfigForm, SkillPrivateConfigFormFile } from '../api/types'
import { formDraftKey, isSecretField, type PrivateConfigDraft } from '../model/private-config'
import { useOwnTexts } from '../../../i18n/own-texts'
import { ARIA_TEXTS } from '../../../i18n/aria-texts'

export function PrivateConfigDialog({
  privateConfigForm,
  selectedConfigFile,
  selectedConfigFileState,
  privateConfigDraft,
  savingPrivateConfig,
  onOpenChange,
  onSelectedConfigFileChange,
  onDraftChange,
  onSave,
  message = null,
}: {
  // The result of the last load or save, shown inside the dialog.
  message?: { tone: 'error' | 'success'; text: string } | null
  privateConfigForm: SkillPrivateConfigForm | null
  selectedConfigFile: string
  selectedConfigFileState: SkillPrivateConfigFormFile | null
  privateConfigDraft: PrivateConfigDraft
  savingPrivateConfig: boolean
  onOpenChange: (open: boolean) => void
  onSelectedConfigFileChange: (file: string) => void
  onDraftChange: (key: string, value: string) => void
  onSave: () => void
}) {
  const ariaTexts = useOwnTexts(ARIA_TEXTS)
  const form = privateConfigForm
  return (
    <Dialog open={form !== null} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-4xl">
        <DialogHeader>
          <DialogTitle>{form?.title || '技能配置'}</DialogTitle>
          <DialogDescription>{form?.description || '这些字段仅保存在本机，不会被上传、不会主动被 AI 读取。'}</DialogDescription>
        </DialogHeader>
        {form && (
          <div className="grid gap-4 md:grid-cols-[14rem_1fr]">
            <nav className="flex flex-col gap-2" aria-label={ariaTexts.configFiles}>
              <p className="text-muted-foreground text-xs">
                {form.storageDir ? <PathText path={form.storageDir} /> : '本地配置目录'}
              </p>
              {form.files.map((file) => (
                <button
                  key={file.file}
                  type="button"
                  aria-pressed={file.file === selectedConfigFile}
                  onClick={() => onSelectedConfigFileChange(file.file)}
                  className={mergeClassNames(
                    'rounded-lg border px-3 py-2 text-left text-sm',
                    file.file === selectedConfigFile ? 'border-primary bg-primary/5' : 'hover:bg-accent',
                  )}
                >
                  <span className="block font-medium">{file.label}</span>
                  <span className="text-muted-foreground block font-mono text-xs">{file.file}</span>
                </button>
              ))}
            </nav>
            {selectedConfigFileState && (
              <div className="flex min-w-0 flex-col gap-3">
                <div className="lumen-section-muted !p-3">
                  <p className="text-sm font-medium">{selectedConfigFileState.label}</p>
                  {selectedConfigFileState.description && (
                    <p className="text-muted-foreground mt-1 text-xs">{selectedConfigFileState.description}</p>
                  )}
                </div>
                <div className="flex max-h-[50vh] flex-col gap-3 overflow-y-auto pr-1">
                  {selectedConfigFileState.fields.map((field) => {
                    const key = formDraftKey(selectedConfigFileState.file, field.path)
                    return (
                      <label key={field.path} className="flex flex-col gap-1 text-sm">
                        <span className="font-medium">{field.label}</span>
                        {isSecretField(field) ? (
                          <SecretInput
                            aria-label={field.label}
                            value={privateConfigDraft[key] ?? ''}
                            onChange={(event) => onDraftChange(key, event.target.value)}
                          />
                        ) : (
                          <input
                            type="text"
                            className="border-input bg-background h-9 rounded-md border px-3"
                            value={privateConfigDraft[key] ?? ''}
                            onChange={(event) => onDraftChange(key, event.target.value)}
                          />
                        )}
                        {field.example && <span className="text-muted-foreground text-xs">示例：{field.example}</span>}
                      </label>
                    )
                  })}
                </div>
              </div>
            )}
          </div>
        )}
        {message && <MessageBox tone={message.tone}>{message.text}</MessageBox>}
        <DialogFooter>
          <Button variant="outline" disabled={savingPrivateConfig} onClick={() => onOpenChange(false)}>
            取消
          </Button>
          <Button disabled={savingPrivateConfig || !selectedConfigFileState} onClick={onSave}>
            {savingPrivateConfig ? '保存中…' : '保存配置'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
