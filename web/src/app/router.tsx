import { createBrowserRouter, type RouteObject } from 'react-router'
import { DataEngine } from '../pages/DataEngine'
import { Home } from '../pages/Home'
import { KnowledgePage } from '../pages/KnowledgePage'
import { LibraryPage } from '../pages/LibraryPage'
import { Setup } from '../pages/Setup'
import { SetupGuard } from '../pages/SetupGuard'
import { SkillsPage } from '../pages/SkillsPage'
import { TaskDetailPage } from '../pages/TaskDetailPage'
import { ErrorPage } from './ErrorPage'

// Each guarded route has a guard element of its own, so the guard (and the
// page's sidebar state) is created anew on every change of route.
export const appRoutes: RouteObject[] = [
  { path: '/', element: <SetupGuard><Home /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/data-engine', element: <SetupGuard><DataEngine /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/task', element: <SetupGuard><TaskDetailPage /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/library', element: <SetupGuard><LibraryPage /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/skills', element: <SetupGuard><SkillsPage /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/knowledge', element: <SetupGuard><KnowledgePage /></SetupGuard>, errorElement: <ErrorPage /> },
  { path: '/setup', element: <Setup />, errorElement: <ErrorPage /> },
]

export const appRouter = createBrowserRouter(appRoutes)
