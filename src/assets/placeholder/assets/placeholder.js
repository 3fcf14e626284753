// Shown until the web interface is built into the program.
const root = document.getElementById('root');
const heading = document.createElement('h1');
heading.textContent = 'Lumendesk';
const note = document.createElement('p');
note.textContent = '知微研读 — the web interface is not built into this program yet.';
root.append(heading, note);
