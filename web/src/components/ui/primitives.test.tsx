import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { Alert, AlertTitle } from './alert'
import { Button } from './button'
import { Dialog, DialogContent, DialogTitle } from './dialog'
import { mergeClassNames } from './merge-class-names'

describe('UI primitives', () => {
  it('merge class names so a later utility of the same kind wins', () => {
    const hidden = false
    expect(mergeClassNames('px-2 py-1', hidden && 'hidden', { 'text-sm': true, italic: hidden }, 'px-4')).toBe('py-1 text-sm px-4')
  })

  it('mark buttons with their slot, variant and size, and render as the child when asked', () => {
    render(
      <>
        <Button variant="ghost" size="icon-sm" className="w-20">
          plain
        </Button>
        <Button asChild variant="link">
          <a href="/library">link</a>
        </Button>
      </>,
    )
    const button = screen.getByRole('button', { name: 'plain' })
    expect(button).toHaveAttribute('data-slot', 'button')
    expect(button).toHaveAttribute('data-variant', 'ghost')
    expect(button).toHaveAttribute('data-size', 'icon-sm')
    expect(button.className).toContain('w-20')
    const link = screen.getByRole('link', { name: 'link' })
    expect(link).toHaveAttribute('data-variant', 'link')
    expect(link).toHaveAttribute('data-size', 'default')
  })

  it('give dialogs a close button for screen readers', () => {
    render(
      <Dialog open>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Title</DialogTitle>
        </DialogContent>
      </Dialog>,
    )
    expect(screen.getByRole('dialog')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Close' })).toBeInTheDocument()
  })

  it('give alerts their role and a level-5 title', () => {
    render(
      <Alert variant="destructive">
        <AlertTitle>Careful</AlertTitle>
      </Alert>,
    )
    expect(screen.getByRole('alert')).toBeInTheDocument()
    expect(screen.getByRole('heading', { level: 5, name: 'Careful' })).toBeInTheDocument()
  })
})
