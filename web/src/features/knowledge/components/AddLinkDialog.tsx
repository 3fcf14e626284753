import { Loader2 } from 'lucide-react'
import { useState } from 'react'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useOwnTexts } from '../../../i18n/own-texts'
import { createKnowledgeDoc } from '../../../storage/database'
import { fetchLinkMetadata } from '../api/link-metadata'
import { buildLinkDoc } from '../model/knowledge-docs'
import { KNOWLEDGE_TEXTS, reasonOf } from '../model/knowledge-texts'

export function AddLinkDialog({ open, onOpenChange, onAdded }: { open: boolean; onOpenChange: (open: boolean) => void; onAdded: () => Promise<void> }) {
  const { t } = useLanguage()
  const texts = t.knowledge.addLinkDialog
  const [address, setAddress] = useState('')
  const [title, setTitle] = useState('')
  const [description, setDescription] = useState('')
  const [fetching, setFetching] = useState(false)
  const [fetchError, setFetchError] = useState('')
  const ownTexts = useOwnTexts(KNOWLEDGE_TEXTS)

  const close = () => {
    setAddress('')
    setTitle('')
    setDescription('')
    setFetchError('')
    onOpenChange(false)
  }

  const fetchMetadata = async () => {
    const url = address.trim()
    if (!url) return
    try {
      new URL(url)
    } catch {
      console.error('[Knowledge] Invalid URL format:', url)
      return
    }
    setFetching(true)
    setFetchError('')
    try {
      const { status, reply } = await fetchLinkMetadata(url)
      if (reply.success) {
        if (reply.title) setTitle(reply.title)
        if (reply.description) setDescription(reply.description)
      } else {
        console.error('[Knowledge] Fetch metadata failed:', reply.error)
        setFetchError(ownTexts.fetchFailed(reply.error || `HTTP ${status}`))
      }
    } catch (error) {
      console.error('[Knowledge] Failed to fetch metadata:', error)
      setFetchError(ownTexts.fetchFailed(reasonOf(error)))
    } finally {
      setFetching(false)
    }
  }

  const add = async () => {
    if (!address.trim()) {
      window.alert(t.knowledge.link.urlRequired)
      return
    }
    const doc = buildLinkDoc(address, title, description, t.knowledge.link)
    if (!doc) {
      console.error('[Knowledge] Invalid URL format:', address)
      return
    }
    try {
      await createKnowledgeDoc(doc)
      await onAdded()
      close()
    } catch (error) {
      console.error('Failed to add link:', error)
      window.alert(t.knowledge.link.addFailed)
    }
  }

  const field = 'border-input h-9 w-full rounded-md border bg-transparent px-3 text-sm outline-none disabled:opacity-50'
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{texts.title}</DialogTitle>
          <DialogDescription className="sr-only">{texts.urlPlaceholder}</DialogDescription>
        </DialogHeader>
        <label className="flex flex-col gap-1 text-sm">
          <span>
            {texts.urlLabel} <span className="text-destructive">*</span>
          </span>
          <div className="flex gap-2">
            <input
              className={field}
              value={address}
              placeholder={texts.urlPlaceholder}
              onChange={(event) => {
                setAddress(event.target.value)
                setFetchError('')
              }}
            />
            <Button variant="outline" disabled={!address.trim() || fetching} onClick={() => void fetchMetadata()}>
              {fetching && <Loader2 className="animate-spin" />}
              {fetching ? texts.fetching : texts.fetchButton}
            </Button>
          </div>
          {/* The reason often holds the whole address, one long unbroken run:
              it may break anywhere (a word only when it alone does not fit a
              line), so it neither widens the dialog past the window nor is cut
              off at its edge. */}
          {fetchError && (
            <span role="alert" className="text-destructive text-xs whitespace-pre-wrap wrap-anywhere">
              {fetchError}
            </span>
          )}
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {texts.titleLabel}
          <input className={field} value={title} disabled={fetching} placeholder={texts.titlePlaceholder} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {texts.descriptionLabel}
          <textarea
            rows={3}
            className="border-input w-full rounded-md border bg-transparent px-3 py-2 text-sm outline-none disabled:opacity-50"
            value={description}
            disabled={fetching}
            placeholder={texts.descriptionPlaceholder}
            onChange={(event) => setDescription(event.target.value)}
          />
        </label>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            {texts.cancel}
          </Button>
          <Button onClick={() => void add()}>{texts.add}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
