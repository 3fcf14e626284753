import { lazy, Suspense, type ComponentType, type ReactNode } from 'react'
import { createBrowserRouter, type RouteObject } from 'react-router'
import { QuietFallback } from '../components/ui/quiet-fallback'
import { Setup } from '../pages/Setup'
import { SetupGuard } from '../pages/SetupGuard'
import { ErrorPage } from './ErrorPage'

// Every page but the set-up page is a chunk of its own, loaded when it is
// first opened; the first load carries the frame, the guard and sign-in.
function page<Name extends string>(load: () => Promise<Record<Name, ComponentType>>, name: Name) {
  return lazy(() => load().then((module) => ({ default: module[name] })))
}

const Home = page(() => import('../pages/Home'), 'Home')
const DataEngine = page(() => import('../pages/DataEngine'), 'DataEngine')
const TaskDetailPage = page(() => import('../pages/TaskDetailPage'), 'TaskDetailPage')
const LibraryPage = page(() => import('../pages/LibraryPage'), 'LibraryPage')
const SkillsPage = page(() => import('../pages/SkillsPage'), 'SkillsPage')
const KnowledgePage = page(() => import('../pages/KnowledgePage'), 'KnowledgePage')

const later = (element: ReactNode) => <Suspense fallback={<QuietFallback className="h-screen w-full" />}>{element}</Suspense>

// Each guarded route has a guard element of its own, so the guard (and the
// page's sidebar state) is created anew on every change of route.
export const appRoutes: RouteObject[] = [
  { path: '/', element: <SetupGuard>{later(<Home />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/data-engine', element: <SetupGuard>{later(<DataEngine />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/task', element: <SetupGuard>{later(<TaskDetailPage />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/library', element: <SetupGuard>{later(<LibraryPage />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/skills', element: <SetupGuard>{later(<SkillsPage />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/knowledge', element: <SetupGuard>{later(<KnowledgePage />)}</SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/setup', element: <Setup />, errorElement: <ErrorPage /> },
]

export const appRouter = createBrowserRouter(appRoutes)
