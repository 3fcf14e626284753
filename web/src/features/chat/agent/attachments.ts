// Where a user message's attachments are kept: copied into the session
// folder by the chat input's attachment storage.
export { loadAttachments, saveAttachments } from '../components/chat-input/attachment-store'
