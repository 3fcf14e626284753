import { useState } from 'react'
import { useLanguage } from '../../i18n/LanguageProvider'
import type { TaskRecord } from '../../storage/database'
import { Button } from '../ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog'

export function DeleteTaskDialog({ task, onClose, onConfirm }: { task: TaskRecord | null; onClose: () => void; onConfirm: (task: TaskRecord) => void }) {
  const { t } = useLanguage()
  return (
    <Dialog open={task !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{t.common.deleteTaskConfirm}</DialogTitle>
          <DialogDescription>{t.common.deleteTaskDescription}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.cancel}
          </Button>
          <Button variant="destructive" onClick={() => task && onConfirm(task)}>
            {t.common.delete}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}

export function RenameTaskDialog({ task, onClose, onConfirm }: { task: TaskRecord | null; onClose: () => void; onConfirm: (task: TaskRecord, title: string) => void }) {
  return (
    <Dialog open={task !== null} onOpenChange={(open) => !open && onClose()}>
      {/* Keyed by task so the field starts from each task's own prompt. */}
      {task && <RenameForm key={task.id} task={task} onClose={onClose} onConfirm={onConfirm} />}
    </Dialog>
  )
}

function RenameForm({ task, onClose, onConfirm }: { task: TaskRecord; onClose: () => void; onConfirm: (task: TaskRecord, title: string) => void }) {
  const { t } = useLanguage()
  const [title, setTitle] = useState(task.prompt)
  const blank = !title.trim()
  const confirm = () => {
    if (!blank) onConfirm(task, title.trim())
  }
  return (
    <DialogContent showCloseButton={false}>
      <DialogHeader>
        <DialogTitle>{t.sidebar.renameDialog.title}</DialogTitle>
        <DialogDescription className="sr-only">{t.sidebar.renameDialog.placeholder}</DialogDescription>
      </DialogHeader>
      <input
        autoFocus
        value={title}
        placeholder={t.sidebar.renameDialog.placeholder}
        aria-label={t.sidebar.renameDialog.title}
        onChange={(event) => setTitle(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' && !event.nativeEvent.isComposing) {
            event.preventDefault()
            confirm()
          }
        }}
        className="border-input focus-visible:ring-ring/50 h-9 w-full rounded-md border bg-transparent px-3 text-sm outline-none focus-visible:ring-[3px]"
      />
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          {t.sidebar.renameDialog.cancel}
        </Button>
        <Button disabled={blank} onClick={confirm}>
          {t.sidebar.renameDialog.confirm}
        </Button>
      </DialogFooter>
    </DialogContent>
  )
}
