export interface QuestionOption {
  label: string
  description?: string
}

export interface AskedQuestion {
  question: string
  header?: string
  options?: QuestionOption[]
  multiSelect?: boolean
}

export interface QuestionState {
  // Labels in the order they were chosen.
  selected: string[]
  other: string
}

export function chooseOption(selected: readonly string[], label: string, multiSelect: boolean): string[] {
  if (!multiSelect) return [label]
  return selected.includes(label) ? selected.filter((item) => item !== label) : [...selected, label]
}

export function canSubmitAnswers(states: readonly QuestionState[]): boolean {
  return states.some((state) => state.selected.length > 0 || state.other.trim() !== '')
}

// Question text → answer: the chosen labels, then the "other" text; empty
// answers are left out.
export function buildAnswers(questions: readonly AskedQuestion[], states: readonly QuestionState[]): Record<string, string> {
  const answers: Record<string, string> = {}
  questions.forEach((question, index) => {
    const state = states[index] ?? { selected: [], other: '' }
    const labels = state.selected.join(', ')
    const answer = state.other ? (labels ? `${labels}, ${state.other}` : state.other) : labels
    if (answer) answers[question.question] = answer
  })
  return answers
}
