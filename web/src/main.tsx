import 'katex/dist/katex.min.css'
import './styles/index.css'
import { startApplication } from './app/start'

const root = document.getElementById('root')
if (root) void startApplication(root)
