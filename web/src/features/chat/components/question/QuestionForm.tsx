import { Check, PenLine } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { Button } from '../../../../components/ui/button'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import { buildAnswers, canSubmitAnswers, chooseOption, type AskedQuestion, type QuestionState } from './question-answers'

export interface QuestionRequest {
  id: string
  questions: AskedQuestion[]
}

export function QuestionItem({
  question,
  selectedOptions,
  otherInput,
  onSelectOption,
  onOtherInput,
}: {
  question: AskedQuestion
  selectedOptions: string[]
  otherInput: string
  onSelectOption: (label: string) => void
  onOtherInput: (text: string) => void
}) {
  const { t } = useLanguage()
  const [otherOpen, setOtherOpen] = useState(false)
  const multi = question.multiSelect === true
  const options = Array.isArray(question.options) ? question.options : []
  const otherActive = otherOpen || otherInput !== ''
  const marker = (selected: boolean) => (
    <span
      className={mergeClassNames(
        'mt-0.5 flex size-4 shrink-0 items-center justify-center border',
        multi ? 'rounded-[4px]' : 'rounded-full',
        selected ? 'border-primary bg-primary text-primary-foreground' : 'border-muted-foreground/40',
      )}
    >
      {selected && <Check className="size-3" />}
    </span>
  )
  const optionClass = (selected: boolean) =>
    mergeClassNames(
      'flex items-start gap-2 rounded-lg border px-3 py-2 text-left text-sm transition-colors',
      selected ? 'border-primary bg-primary/5' : 'border-border hover:bg-muted',
    )
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        {question.header && <span className="lumen-badge">{question.header}</span>}
        <span className="text-foreground text-sm font-medium">{question.question}</span>
      </div>
      <div className="grid grid-cols-1 gap-2 sm:grid-cols-2">
        {options.map((option) => {
          const selected = selectedOptions.includes(option.label)
          return (
            <button key={option.label} type="button" aria-pressed={selected} className={optionClass(selected)} onClick={() => onSelectOption(option.label)}>
              {marker(selected)}
              <span className="min-w-0">
                <span className="text-foreground block">{option.label}</span>
                {option.description && <span className="text-muted-foreground block text-xs">{option.description}</span>}
              </span>
            </button>
          )
        })}
        <button type="button" aria-pressed={otherActive} className={optionClass(otherActive)} onClick={() => setOtherOpen((open) => !open)}>
          <PenLine className="text-muted-foreground mt-0.5 size-4 shrink-0" />
          <span className="min-w-0">
            <span className="text-foreground block">{t.common.questionInput.other}</span>
            <span className="text-muted-foreground block text-xs">{t.common.questionInput.customInput}</span>
          </span>
        </button>
      </div>
      {otherOpen && (
        <input
          autoFocus
          value={otherInput}
          placeholder={t.common.questionInput.placeholder}
          onChange={(event) => onOtherInput(event.target.value)}
          className="border-input bg-background focus-visible:ring-ring rounded-md border px-3 py-2 text-sm outline-none focus-visible:ring-2"
        />
      )}
    </div>
  )
}

// Keyed by the question's id on the page, so a new question starts empty.
export function QuestionForm({
  pendingQuestion,
  onSubmit,
}: {
  pendingQuestion: QuestionRequest
  onSubmit: (questionId: string, answers: Record<string, string>) => void
}) {
  const { t } = useLanguage()
  const questions = Array.isArray(pendingQuestion.questions) ? pendingQuestion.questions : []
  const [states, setStates] = useState<QuestionState[]>(() => questions.map(() => ({ selected: [], other: '' })))
  const update = (index: number, change: (state: QuestionState) => QuestionState) =>
    setStates((current) => current.map((state, position) => (position === index ? change(state) : state)))
  // The run waits for these answers: the form comes into view when it
  // appears, wherever the conversation was scrolled to.
  const box = useRef<HTMLDivElement>(null)
  useEffect(() => {
    box.current?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' })
  }, [pendingQuestion.id])
  return (
    <div ref={box} className="border-primary/40 bg-card flex flex-col gap-4 rounded-xl border p-4" data-testid="question-form">
      <div className="flex items-center gap-2 text-sm font-medium">
        <span className="bg-primary size-2 animate-pulse rounded-full" />
        {t.common.questionInput.needsInput}
      </div>
      {questions.map((question, index) => (
        <QuestionItem
          key={index}
          question={question}
          selectedOptions={states[index]?.selected ?? []}
          otherInput={states[index]?.other ?? ''}
          onSelectOption={(label) => update(index, (state) => ({ ...state, selected: chooseOption(state.selected, label, question.multiSelect === true) }))}
          onOtherInput={(text) => update(index, (state) => ({ ...state, other: text }))}
        />
      ))}
      <div className="flex justify-end">
        <Button disabled={!canSubmitAnswers(states)} onClick={() => onSubmit(pendingQuestion.id, buildAnswers(questions, states))}>
          {t.common.questionInput.submit}
        </Button>
      </div>
    </div>
  )
}
