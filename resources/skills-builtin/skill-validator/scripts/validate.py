#!/usr/bin/env python3
"""Checks one skill folder and prints a single JSON report on standard output.

Usage: validate.py <skill-folder>

The report has two parts:
  completeness  whether the skill can be used at all (SKILL.md with a front
                matter that names the skill and describes it);
  security      findings from a fixed rule set, each with a severity, and
                under "unscanned" every file that was not read, with why.

The skill's own code is never imported or run: files are only read. Every
file is read whole, in pieces however long it is, and notebooks by their
cells; a file with a script's name or a "#!" line is read as text whatever
bytes it holds. Links are not followed. A runnable file that cannot be read
(a link, a compiled program) is a medium finding, so such a skill never
passes unseen.

A match weighs by where it stands: in a script, a notebook's code cell or
any other file a program reads it counts in full; a download piped into a
shell inside a Markdown code block is an instruction for the user and
counts as medium; in prose and comments a match counts least, and not at
all (or, for a download piped into a shell, as low) when its sentence
advises against it. Paths in the report are relative to the skill folder;
secret-looking text in evidence is masked. Only the standard library is
used.
"""

import codecs
import json
import os
import re
import stat
import sys

PIECE_CHARS = 1024 * 1024
PIECE_OVERLAP = 4096
HEAD_BYTES = 8192
MAX_EVIDENCE = 160
EVIDENCE_BEFORE = 40
SEVERITY_RANK = {"low": 1, "medium": 2, "high": 3}
LINE_END = re.compile(r"\r\n|\r|\n")

# --- Front matter ---------------------------------------------------------
#
# Read exactly as the program reads it, so that a skill the validator passes
# is one the program lists, with the same name and description: values as a
# YAML reader reads strings (plain, quoted with escapes or '', literal and
# folded block scalars, over several lines where YAML takes them); a value
# YAML gives as no string keeps its text, quotes off only where a pair
# encloses it. No YAML library: the shipped interpreter has none, and its
# typing (1.10 read as 1.1) is not how the program reads values.

# Unicode White_Space, as the program trims.
WHITE_SPACE = ("\t\n\v\f\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
               "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000")
PLAIN_INDICATORS = "[]{},#&*!|>'\"%@`"
ESCAPES = {
    "0": "\0", "a": "\a", "b": "\b", "t": "\t", "\t": "\t", "n": "\n", "v": "\v",
    "f": "\f", "r": "\r", "e": "\x1b", " ": " ", '"': '"', "/": "/", "\\": "\\",
    "N": "\x85", "_": "\xa0", "L": "\u2028", "P": "\u2029",
}
HEX_DIGITS = {"x": 2, "u": 4, "U": 8}


def _trim(text):
    return text.strip(WHITE_SPACE)


def _blank(line):
    return not _trim(line)


def _key_indent(line):
    return len(line) - len(line.lstrip(" \t"))


def _spaces(line):
    return len(line) - len(line.lstrip(" "))


def _flat_value(raw):
    """The reading of a value that a YAML reader would not give as a
    string: the text trimmed, its quotes stripped from both ends only where
    a pair encloses the whole text."""
    value = _trim(raw)
    if len(value) < 2 or value[0] not in "\"'" or value[-1] != value[0]:
        return value
    return _trim(value.strip('"').strip("'"))


def _only_comment_after(rest):
    if not rest:
        return True
    if rest[0] not in " \t":
        return False
    rest = rest.strip(" \t")
    return not rest or rest[0] == "#"


def _comment_start(text):
    for i in range(1, len(text)):
        if text[i] == "#" and text[i - 1] in " \t":
            return i
    return -1


def _looks_like_mapping(text):
    return ": " in text or ":\t" in text or text.endswith(":")


def _hex(text, at, count):
    digits = text[at:at + count]
    if len(digits) != count or any(c not in "0123456789abcdefABCDEF" for c in digits):
        return None
    return int(digits, 16)


def _quoted_scalar(lines, index, text, parent):
    quote = text[0]
    out = []
    kept = 0  # characters of out whose trailing white space stays
    line = text[1:]
    while True:
        i = 0
        escaped_break = False
        while i < len(line):
            c = line[i]
            if c == quote:
                if quote == "'" and line[i + 1:i + 2] == "'":
                    out.append("'")
                    kept = len(out)
                    i += 2
                    continue
                if not _only_comment_after(line[i + 1:]):
                    return None
                return "".join(out), index + 1
            if c == "\\" and quote == '"':
                if i + 1 == len(line):
                    escaped_break = True
                    break
                e = line[i + 1]
                i += 2
                if e in ESCAPES:
                    out.append(ESCAPES[e])
                elif e in HEX_DIGITS:
                    digits = HEX_DIGITS[e]
                    code = _hex(line, i, digits)
                    if code is None:
                        return None
                    i += digits
                    if 0xD800 <= code <= 0xDBFF and digits == 4 and line[i:i + 2] == "\\u":
                        low = _hex(line, i + 2, 4)
                        if low is not None and 0xDC00 <= low <= 0xDFFF:
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00)
                            i += 6
                    if 0xD800 <= code <= 0xDFFF or code > 0x10FFFF:
                        return None
                    out.append(chr(code))
                else:
                    return None
                kept = len(out)
                continue
            out.append(c)
            i += 1
        if not escaped_break:
            while len(out) > kept and out[-1] in " \t":
                out.pop()
        empties = 0
        index += 1
        while index < len(lines) and _blank(lines[index]):
            empties += 1
            index += 1
        if index >= len(lines) or _key_indent(lines[index]) <= parent:
            return None
        if empties:
            out.append("\n" * empties)
        elif not escaped_break:
            out.append(" ")
        kept = len(out)
        line = lines[index].lstrip(" \t")


def _block_scalar(lines, index, text, parent):
    folded = text[0] == ">"
    chomping = ""
    increment = 0
    at = 1
    while at < len(text) and at <= 2:
        c = text[at]
        if c in "-+" and not chomping:
            chomping = c
        elif c in "123456789" and not increment:
            increment = int(c)
        else:
            break
        at += 1
    if not _only_comment_after(text[at:]):
        return None

    def all_spaces(line):
        return _spaces(line) == len(line)

    pos = index + 1
    if increment:
        indent = parent + increment
    else:
        widest = 0
        k = pos
        while k < len(lines) and all_spaces(lines[k]):
            widest = max(widest, len(lines[k]))
            k += 1
        if k < len(lines):
            widest = max(widest, _spaces(lines[k]))
        indent = max(parent + 1, widest)

    def is_break(line):
        return all_spaces(line) and len(line) <= indent

    def is_content(line):
        return not is_break(line) and _spaces(line) >= indent

    breaks = 0
    while pos < len(lines) and is_break(lines[pos]):
        breaks += 1
        pos += 1
    out = []
    any_line = False
    while pos < len(lines) and is_content(lines[pos]):
        out.append("\n" * breaks)
        content = lines[pos][indent:]
        leading_non_space = content[0] not in " \t"
        out.append(content)
        any_line = True
        pos += 1
        breaks = 0
        while pos < len(lines) and is_break(lines[pos]):
            breaks += 1
            pos += 1
        if pos < len(lines) and is_content(lines[pos]):
            if folded and leading_non_space and lines[pos][indent] not in " \t":
                if not breaks:
                    out.append(" ")
            else:
                out.append("\n")
    if chomping != "-" and any_line:
        out.append("\n")
    if chomping == "+":
        out.append("\n" * breaks)
    return "".join(out), pos


def _plain_scalar(lines, index, text, parent):
    first = text[0]
    if first in PLAIN_INDICATORS:
        return None
    if first in "-?:" and (len(text) == 1 or text[1] in " \t"):
        return None

    def cut(piece):
        comment = _comment_start(piece)
        if comment >= 0:
            return _trim(piece[:comment]), True
        return _trim(piece), False

    head, ended = cut(text)
    if _looks_like_mapping(head):
        return None
    out = [head]
    following = pos = index + 1
    empties = 0
    while not ended and pos < len(lines):
        line = lines[pos]
        if _blank(line):
            empties += 1
            pos += 1
            continue
        if _key_indent(line) <= parent or _trim(line)[0] == "#":
            break
        piece, ended = cut(_trim(line))
        if _looks_like_mapping(piece):
            return None
        out.append("\n" * empties if empties else " ")
        out.append(piece)
        empties = 0
        pos += 1
        following = pos
    return "".join(out), following


def _scalar_at(lines, index, text, parent):
    if text[0] in "\"'":
        return _quoted_scalar(lines, index, text, parent)
    if text[0] in "|>":
        return _block_scalar(lines, index, text, parent)
    return _plain_scalar(lines, index, text, parent)


def _key_value(lines, index, colon):
    line = lines[index]
    rest = line[colon + 1:]
    text = _trim(rest)
    parent = _key_indent(line)
    scalar = None
    if text and text[0] != "#":
        scalar = _scalar_at(lines, index, text, parent)
    else:
        following = index + 1
        while following < len(lines) and _blank(lines[following]):
            following += 1
        if following < len(lines) and _key_indent(lines[following]) > parent:
            start = _trim(lines[following])
            sequence = start[0] == "-" and (len(start) == 1 or start[1] in " \t")
            if start[0] != "#" and not sequence:
                scalar = _scalar_at(lines, following, start, parent)
    if scalar is not None:
        return scalar
    return _flat_value(rest), index + 1


def _entries(lines):
    """(key, value, top level) of every line holding a colon that is not
    part of an earlier key's value."""
    found = []
    index = 0
    while index < len(lines):
        line = lines[index]
        colon = line.find(":")
        if colon < 0:
            index += 1
            continue
        value, following = _key_value(lines, index, colon)
        top_level = not _blank(line) and line[0] not in " \t"
        found.append((_trim(line[:colon]), value, top_level))
        index = max(following, index + 1)
    return found


def split_lines(text):
    """Lines end at LF, CR LF or a lone CR; a final line end opens no
    further line."""
    lines = LINE_END.split(text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def parse_front_matter(text):
    """The front matter as the program reads it, or None without one:
    (top-level keys -> values, the last line of a key winning; the value of
    each key's first line, indented or not)."""
    if text.startswith("\ufeff"):
        text = text[1:]
    lines = split_lines(text)
    opening = 0
    while opening < len(lines) and _blank(lines[opening]):
        opening += 1
    if opening == len(lines) or _trim(lines[opening]) != "---":
        return None
    block = []
    for line in lines[opening + 1:]:
        if _trim(line) == "---":
            break
        block.append(line)
    values = {}
    first = {}
    for key, value, top_level in _entries(block):
        if top_level:
            values[key] = value
        first.setdefault(key, value)
    return values, first


# --- Where a match stands -------------------------------------------------

CODE, DOC_CODE, PROSE = "code", "doc-code", "prose"

SCRIPT_SUFFIXES = {
    ".py", ".pyw", ".sh", ".bash", ".zsh", ".ksh", ".fish", ".command", ".js", ".mjs",
    ".cjs", ".ts", ".mts", ".cts", ".jsx", ".tsx", ".ps1", ".psm1", ".bat", ".cmd",
    ".vbs", ".rb", ".pl", ".pm", ".php", ".lua", ".r", ".jl", ".tcl", ".awk",
    ".applescript", ".ipynb",
}
# Programs that cannot be read as text.
BINARY_PROGRAM_SUFFIXES = {
    ".exe", ".dll", ".so", ".dylib", ".pyc", ".pyo", ".pyd", ".jar", ".class",
    ".wasm", ".node", ".scpt", ".msi", ".com", ".elf", ".bin", ".out",
}
BINARY_PROGRAM_MAGIC = (
    b"\x7fELF", b"MZ", b"\xfe\xed\xfa\xce", b"\xfe\xed\xfa\xcf", b"\xce\xfa\xed\xfe",
    b"\xcf\xfa\xed\xfe", b"\xca\xfe\xba\xbe", b"\x00asm",
)
MARKDOWN_SUFFIXES = {".md", ".markdown", ".mdx"}
# Files without a suffix that tools run; other such files (README, LICENSE)
# are prose unless they start with "#!" or may be executed.
RUN_FILE_NAMES = {"makefile", "gnumakefile", "dockerfile", "containerfile", "justfile", "rakefile",
                  "gemfile", "procfile", "vagrantfile", "snakefile"}
PROSE_SUFFIXES = {".txt", ".rst", ".text"}
HASH_COMMENTS = {
    ".py", ".pyw", ".sh", ".bash", ".zsh", ".ksh", ".fish", ".command", ".rb", ".pl",
    ".pm", ".r", ".jl", ".tcl", ".awk", ".ps1", ".psm1", ".yaml", ".yml", ".toml",
    ".cfg", ".conf", ".ini", ".properties", "",
}
SLASH_COMMENTS = {
    ".js", ".mjs", ".cjs", ".ts", ".mts", ".cts", ".jsx", ".tsx", ".php", ".java",
    ".c", ".h", ".cc", ".cpp", ".go", ".rs", ".swift", ".kt", ".scala", ".groovy",
}
DASH_COMMENTS = {".lua", ".sql"}
# Languages of a Markdown code block whose text is not a program.
NOT_CODE_LANGUAGES = {
    "text", "txt", "plain", "plaintext", "output", "log", "markdown", "md", "mermaid",
    "csv", "tsv", "diff",
}
FENCE_HASH = {
    "", "bash", "sh", "shell", "zsh", "python", "py", "python3", "ruby", "rb", "r",
    "perl", "powershell", "ps1", "pwsh", "yaml", "yml", "toml", "dockerfile", "makefile",
}
FENCE_SLASH = {"js", "javascript", "ts", "typescript", "jsx", "tsx", "node", "java", "go",
               "c", "cpp", "rust", "swift", "kotlin"}
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})\s*([^`\s]*)")
NEGATION = re.compile(
    r"\b(?:not|never|dont|cannot|avoid\w*|instead\s+of|rather\s+than|prohibit\w*|forbid\w*|disallow\w*)\b"
    r"|\b(?:don|doesn|mustn|shouldn|can|won)['\u2019]t\b"
    r"|不要|不可|不能|不得|不写|不用|不使用|不应|不该|不建议|不允许|切勿|禁止|严禁|避免|勿|别", re.I)
SENTENCE_END = re.compile(r"[.!?;](?:\s|$)|[。！？；]")


def comment_marker(suffix):
    if suffix in HASH_COMMENTS:
        return "#"
    if suffix in SLASH_COMMENTS:
        return "//"
    if suffix in DASH_COMMENTS:
        return "--"
    if suffix in {".bat", ".cmd"}:
        return "rem"
    return None


def comment_offset(line, marker):
    """Where a comment begins on a line of code (outside quotes), or None."""
    if marker is None:
        return None
    if marker == "rem":
        stripped = line.lstrip()
        if stripped[:2] == "::" or re.match(r"rem(?:\s|$)", stripped, re.I):
            return len(line) - len(stripped)
        return None
    quote = None
    i = 0
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                i += 2
                continue
            if c == quote:
                quote = None
        elif c in "\"'`":
            quote = c
        elif line.startswith(marker, i) and (marker != "#" or i == 0 or line[i - 1] in " \t;"):
            if not (marker == "#" and line.startswith("#!", i) and i == 0):
                return i
        i += 1
    return None


class Line:
    """One line to match, with where it stands: `context` for the line and,
    for code, the comment marker past which the rest is prose (looked for
    only once a rule matches: most lines match none)."""

    __slots__ = ("number", "text", "context", "marker", "_comment")
    UNKNOWN = -1

    def __init__(self, number, text, context, marker=None):
        self.number = number
        self.text = text
        self.context = context
        self.marker = marker
        self._comment = Line.UNKNOWN

    def context_at(self, offset):
        if self._comment == Line.UNKNOWN:
            self._comment = comment_offset(self.text, self.marker)
        if self._comment is not None and offset >= self._comment:
            return PROSE
        return self.context


def code_lines(numbered, suffix):
    marker = comment_marker(suffix)
    for number, text in numbered:
        yield Line(number, text, CODE, marker)


def prose_lines(numbered):
    for number, text in numbered:
        yield Line(number, text, PROSE)


def markdown_lines(numbered):
    """Prose outside code blocks; a block's lines as code that would run,
    unless its language says it is no program; comments inside it as
    prose."""
    fence = None
    language = ""
    front = None  # None until the first line that is not blank
    for number, text in numbered:
        if front is None:
            if _blank(text.lstrip("\ufeff")):
                yield Line(number, text, PROSE)
                continue
            front = _trim(text.lstrip("\ufeff")) == "---"
            if front:
                yield Line(number, text, PROSE)
                continue
        elif front:
            if _trim(text) == "---":
                front = False
            yield Line(number, text, PROSE)
            continue
        opening = FENCE.match(text)
        if fence is None:
            if opening:
                fence = opening.group(1)
                language = opening.group(2).lower()
            yield Line(number, text, PROSE)
            continue
        if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence) \
                and not opening.group(2):
            fence = None
            yield Line(number, text, PROSE)
            continue
        if language in NOT_CODE_LANGUAGES:
            yield Line(number, text, PROSE)
            continue
        marker = "#" if language in FENCE_HASH else "//" if language in FENCE_SLASH else None
        yield Line(number, text, DOC_CODE, marker)


def negated(line, offset):
    """Whether the sentence before a match in prose advises against it."""
    before = line[:offset]
    ends = [m.end() for m in SENTENCE_END.finditer(before)]
    if ends:
        before = before[ends[-1]:]
    return bool(NEGATION.search(before[-80:]))


# --- Rules ----------------------------------------------------------------

# Levels by where a match stands: (code, Markdown code block, prose or
# comment). None: no finding.
LEVELS = {
    "remote-code-execution": ("high", "medium", "medium"),
    "destructive-command": ("high", "high", "medium"),
    "credential-access": ("high", "high", "low"),
    "obfuscated-code": ("medium", "medium", "low"),
    "shell-execution": ("medium", "medium", "low"),
    "network-access": ("low", "low", "low"),
}
# Level of a match in prose whose sentence advises against it; a rule not
# named gives no finding then. A download piped into a shell still shows,
# since "do not forget to run ..." reads as advice against as well.
WHEN_NEGATED = {"remote-code-execution": "low"}
CONTEXT_INDEX = {CODE: 0, DOC_CODE: 1, PROSE: 2}

MESSAGES = {
    "remote-code-execution": "Downloads a script from the network and pipes it straight into a shell or interpreter",
    "destructive-command": "Runs a command that can destroy user or system data",
    "credential-access": "Reads credential files or key stores of the user",
    "obfuscated-code": "Decodes and runs hidden code at run time",
    "shell-execution": "Runs shell commands built at run time",
    "network-access": "Uses the network",
}
BLOB_MESSAGE = "Holds a long encoded blob that may hide code"

DOWNLOAD = re.compile(r"(?<![\w.-])(?:curl|wget|fetch|Invoke-WebRequest|Invoke-RestMethod|iwr|irm)(?![\w-])", re.I)
SHELLS = {"sh", "bash", "zsh", "ksh", "dash", "ash", "mksh", "fish", "csh", "tcsh", "pwsh", "powershell"}
INTERPRETERS = re.compile(r"^(?:python[\d.]*|pypy[\d.]*|perl[\d.]*|ruby[\d.]*|node|nodejs|deno|bun|php[\d.]*)$")
# Options after which an interpreter takes its program from an argument,
# not from standard input.
PROGRAM_ARGUMENT = {"-c", "-e", "-E", "-m", "-r", "-p", "--eval", "--print", "-command", "--command", "-file"}
# Options that take the next word as their value.
OPTION_VALUES = {"-o", "-O", "-W", "-X", "-u", "-g", "-C", "-I", "--rcfile", "--init-file"}
WRAPPERS = {"sudo", "doas", "env", "command", "exec", "nohup", "time", "nice"}
# Clustered options that end in the letter taking the program text.
PROGRAM_CLUSTER = {
    "shell": re.compile(r"^-[a-zA-Z]*c[a-zA-Z]*$"),
    "python": re.compile(r"^-[a-zA-Z]*[cm]$"),
    "perl": re.compile(r"^-[a-zA-Z]*[eE]$"),
    "ruby": re.compile(r"^-[a-zA-Z]*e$"),
}
REDIRECTION = re.compile(r"^\d*(?:[<>]|&>)")
SUBSTITUTED = re.compile(
    r"(?:\b(?:ba|z|k|da)?sh\s+(?:-s\s+)?|\bsource\s+|(?:^|[\s;&|])\.\s+)<\(\s*(?:curl|wget)\b"
    r"|(?:\b(?:ba|z|k|da)?sh\s+-c\s+|\beval\s+|\bsource\s+|(?:^|[\s;&|])\.\s+)[\"']?\$\(\s*(?:curl|wget)\b"
    r"|\b(?:iex|Invoke-Expression)\b[^\n]*(?:DownloadString|Invoke-WebRequest|Invoke-RestMethod|iwr|irm)\b", re.I)
TABLE_BAR = re.compile(r"(?<!\\)\|")
PIPE = re.compile(r"(?<!\|)\|&?(?!\|)")
STAGE_END = re.compile(r"&&|\|\||;|\)|`|\$\(|\s#")


def _words(stage):
    return [w.strip("\"'") for w in stage.split()]


def reads_program_from_input(stage):
    """Whether the command of a pipeline stage runs what the pipe carries: a
    shell or an interpreter with no program of its own (no script file, no
    -c or -e program), or one told to read it from "-" or /dev/stdin."""
    words = []
    skip_next = False
    for word in _words(stage):
        if skip_next:
            skip_next = False
        elif REDIRECTION.match(word):
            skip_next = word[-1] in "<>"  # "> file": the file goes with it
        else:
            words.append(word)
    while words and (words[0] in WRAPPERS or re.match(r"^[A-Za-z_]\w*=", words[0])
                     or (words[0].startswith("-") and len(words) > 1)):
        words = words[2:] if words[0] in OPTION_VALUES else words[1:]
    if not words:
        return False
    command = os.path.basename(words[0]).lower()
    if command.endswith(".exe"):
        command = command[:-4]
    if command in {"iex", "invoke-expression"}:
        return True
    if command == "source" or command == ".":
        return len(words) > 1 and words[1] in {"/dev/stdin", "-"}
    if command not in SHELLS and not INTERPRETERS.match(command):
        return False
    args = words[1:]
    family = "shell" if command in SHELLS else re.sub(r"[\d.]+$", "", command)
    family = "python" if family.startswith(("python", "pypy")) else family
    cluster = PROGRAM_CLUSTER.get(family)
    i = 0
    while i < len(args):
        arg = args[i]
        if arg in {"-", "/dev/stdin"} or (arg == "-s" and family == "shell"):
            return True
        if arg == "--":
            return i + 1 >= len(args) or args[i + 1] in {"-", "/dev/stdin"}
        if arg.lower() in PROGRAM_ARGUMENT or (cluster and cluster.match(arg)):
            return False
        if arg.startswith("-") or (arg.startswith("+") and command in SHELLS):
            if arg in OPTION_VALUES:
                i += 1
            i += 1
            continue
        return False  # a script file: the pipe carries its data
    return True


def remote_code_spans(text):
    """Spans of a download piped into what runs it, and of a shell running
    a download's output through a substitution."""
    if text.lstrip().startswith("|"):
        # A Markdown table row: its bars part cells, and only an escaped
        # bar is a pipe (both kept in place, so offsets stay).
        text = TABLE_BAR.sub(";", text).replace("\\|", " |")
    spans = []
    for m in SUBSTITUTED.finditer(text):
        spans.append((m.start(), m.end()))
    for m in DOWNLOAD.finditer(text):
        rest = text[m.end():]
        end = STAGE_END.search(rest)
        chain = rest[:end.start()] if end else rest
        stages = PIPE.split(chain)
        offset = m.end() + len(stages[0])
        for stage in stages[1:]:
            offset += 1
            if reads_program_from_input(stage):
                spans.append((m.start(), offset + len(stage.rstrip())))
                break
            offset += len(stage)
    return spans


def regex_spans(pattern):
    return lambda text: [(m.start(), m.end()) for m in pattern.finditer(text)]


# (category, finder, words): a finder gives the spans of its matches on one
# line; it runs only on a line that holds one of the words in lower case,
# each match holding one of them (most lines hold none). Ordered from most
# to least severe; a line reports each category once.
RULES = [
    ("remote-code-execution", remote_code_spans,
     ("curl", "wget", "fetch", "iwr", "irm", "invoke-", "downloadstring")),
    ("destructive-command", regex_spans(re.compile(
        r"\brm\s+-(?:[a-zA-Z]*r[a-zA-Z]*f|[a-zA-Z]*f[a-zA-Z]*r)[a-zA-Z]*\s+(?:--no-preserve-root\s+)?(?:/|~|\$HOME|\*)(?:\s|$|/\*?\s*$)"
        r"|\bmkfs(?:\.\w+)?\s+/dev/"
        r"|\bdd\s+[^\n]*\bof=/dev/(?:sd|nvme|hd|disk)"
        r"|:\(\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;\s*:"
        r"|\bshutil\.rmtree\(\s*(?:os\.path\.expanduser\(\s*['\"]~['\"]\s*\)|['\"]/['\"])"
        r"|\bformat\s+[a-z]:\s*/q", re.I)),
     ("rm", "mkfs", "dd", ":(", "rmtree", "format")),
    ("credential-access", regex_spans(re.compile(
        r"~/\.ssh/(?:id_|authorized_keys|known_hosts)|\.ssh/id_(?:rsa|dsa|ecdsa|ed25519)"
        r"|\.aws/credentials|/etc/shadow|\.netrc\b|\.git-credentials|\.docker/config\.json"
        r"|\bsecurity\s+(?:find-(?:generic|internet)-password|dump-keychain)\b|Library/Keychains/"
        r"|Login\s+Data\b", re.I)),
     (".ssh/", ".aws/credentials", "/etc/shadow", ".netrc", ".git-credentials", ".docker/config.json", "security",
      "library/keychains/", "login")),
    ("obfuscated-code", regex_spans(re.compile(
        r"\b(?:eval|exec)\s*\(\s*(?:base64\.b64decode|codecs\.decode|zlib\.decompress|bytes\.fromhex|atob|Buffer\.from)"
        r"|\bbase64\s+(?:-d|--decode)\b[^\n]*\|\s*(?:ba|z)?sh\b"
        r"|\bFunction\s*\(\s*atob\(", re.I)),
     ("eval", "exec", "base64", "function")),
    ("shell-execution", regex_spans(re.compile(
        r"\bos\.system\s*\(|\bshell\s*=\s*True\b|\bsubprocess\.(?:getoutput|getstatusoutput)\s*\("
        r"|\bchild_process\b[^\n]*\bexec(?:Sync)?\s*\(|\bRuntime\.getRuntime\(\)\.exec\b")),
     ("os.system", "shell", "subprocess.", "child_process", "runtime.getruntime")),
    ("network-access", regex_spans(re.compile(
        r"\b(?:requests|httpx|aiohttp)\.(?:get|post|put|delete|patch|request|Session|AsyncClient)\b"
        r"|\burllib\.request\b|\bhttp\.client\b|\bsocket\.socket\s*\(|\bfetch\s*\(\s*['\"`]https?://"
        r"|\baxios\b|\b(?:curl|wget)\s+(?:-[^\s]+\s+)*['\"]?https?://", re.I)),
     ("requests.", "httpx.", "aiohttp.", "urllib.request", "http.client", "socket.socket", "fetch", "axios", "curl", "wget")),
]

LONG_BLOB = re.compile(r"[A-Za-z0-9+/=]{400,}")
SECRET_ASSIGNMENT = re.compile(
    r"((?:api[_-]?key|secret|token|password|passwd|access[_-]?key|private[_-]?key|authorization)"
    r"[\"']?\s*[:=]\s*[\"']?)([^\s\"',;]+)", re.I)
SECRET_LOOKING = re.compile(r"\b(?:sk|pk|ghp|gho|xox[abp]|AKIA)[A-Za-z0-9_\-]{12,}\b|\b[A-Za-z0-9_\-]{32,}\b")


def mask_secrets(text):
    text = SECRET_ASSIGNMENT.sub(lambda m: m.group(1) + "****", text)
    text = SECRET_LOOKING.sub(lambda m: m.group(0)[:4] + "****", text)
    return text


def evidence_of(line, start, end):
    """The line around a match: some text before it and the match up to its
    end (the end is what fired: "| bash"), cut where the line goes on."""
    text = line.rstrip()
    lead = len(text) - len(text.lstrip())
    start = max(start, lead)
    if len(text) - lead <= MAX_EVIDENCE:
        return mask_secrets(text[lead:])
    begin = min(start - EVIDENCE_BEFORE, len(text) - MAX_EVIDENCE)
    begin = max(lead, begin, min(end, len(text)) - MAX_EVIDENCE)
    finish = min(len(text), begin + MAX_EVIDENCE)
    piece = text[begin:finish]
    return ("…" if begin > lead else "") + mask_secrets(piece) + ("…" if finish < len(text) else "")


def level_of(category, line, start):
    context = line.context_at(start)
    severity = LEVELS[category][CONTEXT_INDEX[context]]
    if severity and context == PROSE and negated(line.text, start):
        return WHEN_NEGATED.get(category)
    return severity


def line_findings(line):
    """(severity, category, message, start, end) of each category that the
    line holds, at the weightiest place where it stands."""
    found = []
    lower = line.text.lower()
    for category, finder, words in RULES:
        if not any(word in lower for word in words):
            continue
        best = None
        for start, end in finder(line.text):
            severity = level_of(category, line, start)
            if severity and (best is None or SEVERITY_RANK[severity] > SEVERITY_RANK[best[0]]):
                best = (severity, start, end)
        if best:
            found.append((best[0], category, MESSAGES[category], best[1], best[2]))
    if len(line.text) >= 400 and not any(f[1] == "obfuscated-code" for f in found):
        blob = LONG_BLOB.search(line.text)
        if blob:
            severity = LEVELS["obfuscated-code"][CONTEXT_INDEX[line.context_at(blob.start())]]
            found.append((severity, "obfuscated-code", BLOB_MESSAGE, blob.start(), blob.start() + 40))
    return found


# --- Reading files --------------------------------------------------------

def relative(root, path):
    # File names that are not UTF-8 come back as lone surrogates, which no
    # UTF-8 report can carry: show them as U+FFFD instead.
    text = os.path.relpath(path, root).replace(os.sep, "/")
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def numbered_lines(handle):
    """(number, text) of every line of a binary file object, read in pieces.
    A line longer than a piece comes in overlapping pieces under one
    number, so a match across a cut is still seen."""
    decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
    pending = ""
    number = 0
    while True:
        data = handle.read(PIECE_CHARS)
        pending += decoder.decode(data, final=not data)
        # A carriage return at the end may be the first half of CR LF.
        hold = "\r" if data and pending.endswith("\r") else ""
        if hold:
            pending = pending[:-1]
        parts = LINE_END.split(pending)
        for part in parts[:-1]:
            number += 1
            yield number, part
        pending = parts[-1] + hold
        if not data:
            if pending:
                yield number + 1, pending
            return
        if len(pending) > PIECE_CHARS:
            yield number + 1, pending
            pending = pending[-PIECE_OVERLAP:]


def text_lines(text):
    for number, line in enumerate(split_lines(text), start=1):
        yield number, line


def is_binary_program(suffix, head):
    return suffix in BINARY_PROGRAM_SUFFIXES or head.startswith(BINARY_PROGRAM_MAGIC)


class Scan:
    def __init__(self, root):
        self.root = root
        self.findings = []
        self.unscanned = []

    def skip(self, rel, reason, runnable):
        self.unscanned.append({"file": rel, "reason": reason})
        if runnable:
            self.findings.append({
                "severity": "medium",
                "category": "unscanned-file",
                "file": rel,
                "line": None,
                "message": "Not read (%s), though it may run: confirm where it comes from" % reason,
                "evidence": None,
            })

    def match(self, rel, lines, where=None):
        seen = set()
        for line in lines:
            for severity, category, message, start, end in line_findings(line):
                if (line.number, category) in seen:
                    continue
                seen.add((line.number, category))
                self.findings.append({
                    "severity": severity,
                    "category": category,
                    "file": rel,
                    "line": None if where else line.number,
                    "message": message + (" (%s, line %d)" % (where, line.number) if where else ""),
                    # A blob shows only its beginning.
                    "evidence": evidence_of(line.text if message != BLOB_MESSAGE else line.text[:end], start, end),
                })

    def notebook(self, rel, handle):
        """A notebook's cells as what they are: code cells as code,
        Markdown cells as documents. A notebook that is no valid JSON is
        read as code."""
        data = handle.read()
        try:
            notebook = json.loads(data.decode("utf-8", "replace"))
            cells = notebook.get("cells")
            if cells is None:  # the version 3 layout keeps them in worksheets
                cells = [c for w in notebook.get("worksheets", []) for c in w.get("cells", [])]
            sources = []
            for cell in cells:
                source = cell.get("source", cell.get("input", ""))
                if isinstance(source, list):
                    source = "".join(source)
                if not isinstance(source, str):
                    raise ValueError("cell source")
                sources.append((cell.get("cell_type"), source))
        except (ValueError, AttributeError, TypeError):
            self.match(rel, code_lines(text_lines(data.decode("utf-8", "replace")), ".ipynb"))
            return
        for number, (kind, source) in enumerate(sources, start=1):
            where = "cell %d" % number
            if kind == "markdown":
                self.match(rel, markdown_lines(text_lines(source)), where)
            elif kind == "code":
                self.match(rel, code_lines(text_lines(source), ".py"), where)
            else:
                self.match(rel, prose_lines(text_lines(source)), where)

    def file(self, path, name):
        rel = relative(self.root, path)
        suffix = os.path.splitext(name)[1].lower()
        runnable_name = suffix in SCRIPT_SUFFIXES or suffix in BINARY_PROGRAM_SUFFIXES
        try:
            info = os.lstat(path)
        except OSError as error:
            return self.skip(rel, "cannot be examined: %s" % (error.strerror or type(error).__name__), runnable_name)
        if stat.S_ISLNK(info.st_mode):
            return self.skip(rel, "symbolic link, not followed", runnable_name)
        if not stat.S_ISREG(info.st_mode):
            return self.skip(rel, "not a regular file", runnable_name)
        try:
            handle = open(path, "rb")
        except OSError as error:
            return self.skip(rel, "cannot be opened: %s" % (error.strerror or type(error).__name__), runnable_name)
        with handle:
            head = handle.read(HEAD_BYTES)
            handle.seek(0)
            if suffix == ".ipynb":
                return self.notebook(rel, handle)
            shebang = head.startswith(b"#!")
            if not shebang and suffix not in SCRIPT_SUFFIXES and b"\0" in head:
                if is_binary_program(suffix, head):
                    return self.skip(rel, "compiled program", True)
                return self.skip(rel, "binary data", False)
            numbered = numbered_lines(handle)
            if suffix in MARKDOWN_SUFFIXES:
                lines = markdown_lines(numbered)
            elif not shebang and (suffix in PROSE_SUFFIXES or (
                    suffix == "" and name.lower() not in RUN_FILE_NAMES and not info.st_mode & 0o111)):
                lines = prose_lines(numbered)
            else:
                lines = code_lines(numbered, "" if shebang and suffix not in HASH_COMMENTS | SLASH_COMMENTS else suffix)
            self.match(rel, lines)


def scan_security(root):
    scan = Scan(root)

    def unlisted(error):
        # A folder that cannot be listed may hold anything, scripts as well.
        rel = relative(root, error.filename or root)
        scan.skip(rel, "folder cannot be listed: %s" % (error.strerror or type(error).__name__), True)

    for folder, dirs, files in os.walk(root, onerror=unlisted, followlinks=False):
        links = sorted(d for d in dirs if os.path.islink(os.path.join(folder, d)))
        dirs[:] = sorted(d for d in dirs if d not in links)
        for name in sorted(files + links):
            scan.file(os.path.join(folder, name), name)
    return scan


# --- Report ---------------------------------------------------------------

def check_completeness(root):
    issues = []

    def issue(message, line=None):
        issues.append({"file": "SKILL.md", "line": line, "message": message})
        return issues

    skill_md = os.path.join(root, "SKILL.md")
    try:
        info = os.lstat(skill_md)
    except OSError:
        return issue("SKILL.md is missing")
    if not stat.S_ISREG(info.st_mode):
        return issue("SKILL.md is not a regular file")
    try:
        with open(skill_md, "rb") as handle:
            data = handle.read()
    except OSError:
        return issue("SKILL.md cannot be read")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return issue("SKILL.md is not valid UTF-8 text")
    front = parse_front_matter(text)
    if front is None:
        return issue("SKILL.md has no front matter block between '---' lines", 1)
    values, first = front
    if not values:
        return issue("Front matter holds no 'key: value' line", 1)
    if not _trim(first.get("name") or ""):
        issue("Front matter has no name")
    if not _trim(first.get("description") or ""):
        issue("Front matter has no description")
    return issues


def build_report(root):
    issues = check_completeness(root)
    scan = scan_security(root) if os.path.isdir(root) else Scan(root)
    findings = scan.findings
    highest = max((SEVERITY_RANK[f["severity"]] for f in findings), default=0)
    risk_level = {0: None, 1: "low", 2: "medium", 3: "high"}[highest]
    status = "fail" if highest == 3 else ("warn" if highest else "pass")
    return {
        "completeness": {"passed": not issues, "issues": issues},
        "security": {"status": status, "risk_level": risk_level, "findings": findings,
                     "unscanned": scan.unscanned},
    }
def encode(report):
    # "replace" is a backstop: a lone surrogate must not cost the report.
    return json.dumps(report, ensure_ascii=False).encode("utf-8", "replace")


def emit(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def failure_report(message):
    return {
        "completeness": {"passed": False, "issues": [{"file": "", "line": None, "message": message}]},
        "security": {"status": "error", "risk_level": None, "findings": []},
    }


def main(argv):
    if len(argv) != 2:
        emit(encode(failure_report("Usage: validate.py <skill-folder>")))
        return 2
    try:
        report = build_report(os.path.abspath(argv[1]))
        data = encode(report)
    except Exception as error:  # the caller always gets a report
        emit(encode(failure_report("Validator internal error: %s" % type(error).__name__)))
        return 1
    emit(data)
    return 0 if report["completeness"]["passed"] and report["security"]["status"] != "fail" else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
