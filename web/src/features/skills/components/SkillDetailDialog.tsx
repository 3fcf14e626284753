import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from '../../../components/ui/dialog'

export interface SkillDetailField {
  label: string
  value: string
  variant?: 'badge'
}

export function SkillDetailDialog({
  open,
  onOpenChange,
  title,
  note,
  description,
  fields,
  tags,
}: {
  open: boolean
  onOpenChange: (open: boolean) => void
  title: string
  note: string
  description?: string | null
  fields: SkillDetailField[]
  tags?: string[] | null
}) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{note}</DialogDescription>
        </DialogHeader>
        <dl className="grid grid-cols-2 gap-3 text-sm">
          {fields.map((field) => (
            <div key={field.label} className="min-w-0">
              <dt className="text-muted-foreground text-xs">{field.label}</dt>
              <dd className="mt-1 break-all">
                {field.variant === 'badge' ? <span className="lumen-badge">{field.value}</span> : field.value}
              </dd>
            </div>
          ))}
        </dl>
        <section className="lumen-section-muted">
          <h3 className="text-sm font-medium">技能介绍</h3>
          <p className="text-muted-foreground mt-2 text-sm whitespace-pre-wrap">{description || '暂无描述'}</p>
        </section>
        {tags && tags.length > 0 && (
          <section>
            <h3 className="text-sm font-medium">标签</h3>
            <div className="mt-2 flex flex-wrap gap-2">
              {tags.map((tag) => (
                <span key={tag} className="lumen-badge-primary">
                  {tag}
                </span>
              ))}
            </div>
          </section>
        )}
      </DialogContent>
    </Dialog>
  )
}
