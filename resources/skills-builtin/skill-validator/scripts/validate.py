#!/usr/bin/env python3
"""Checks one skill folder and prints a single JSON report on standard output.

Usage: validate.py <skill-folder>

The report has two parts:
  completeness  whether the skill can be used at all (SKILL.md with a front
                matter that names the skill and describes it);
  security      findings from a fixed rule set, each with a severity.

The skill's own code is never imported or run: files are only read as text.
Links, FIFOs, devices, large files and binary files are skipped. Paths in the
report are relative to the skill folder; secret-looking text in evidence is
masked. Only the standard library is used.
"""

import json
import os
import re
import stat
import sys

MAX_FILE_BYTES = 1024 * 1024
MAX_FILES = 5000
MAX_EVIDENCE = 160
SKIPPED_DIRS = {".git", "node_modules", "__pycache__", ".venv", "venv"}
TEXT_SUFFIXES = {
    ".md", ".txt", ".py", ".sh", ".bash", ".zsh", ".js", ".mjs", ".cjs", ".ts",
    ".json", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".ps1", ".bat", ".cmd",
    ".rb", ".pl", ".php", ".lua", ".r", ".html", ".htm", ".xml", ".csv", "",
}
SEVERITY_RANK = {"low": 1, "medium": 2, "high": 3}

# (severity, category, message, pattern). Ordered from most to least severe;
# a line reports each category at most once.
RULES = [
    ("high", "remote-code-execution",
     "Downloads a script from the network and pipes it straight into a shell or interpreter",
     re.compile(r"\b(?:curl|wget|fetch)\b[^|\n]*\|\s*(?:sudo\s+)?(?:env\s+)?(?:ba|z|k|da|fi)?sh\b"
                r"|\b(?:curl|wget)\b[^|\n]*\|\s*(?:sudo\s+)?(?:python3?|perl|ruby|node)\b"
                r"|\b(?:iex|Invoke-Expression)\b[^\n]*(?:DownloadString|Invoke-WebRequest|iwr)\b", re.I)),
    ("high", "destructive-command",
     "Runs a command that can destroy user or system data",
     re.compile(r"\brm\s+-(?:[a-zA-Z]*r[a-zA-Z]*f|[a-zA-Z]*f[a-zA-Z]*r)[a-zA-Z]*\s+(?:--no-preserve-root\s+)?(?:/|~|\$HOME|\*)(?:\s|$|/\*?\s*$)"
                r"|\bmkfs(?:\.\w+)?\s+/dev/"
                r"|\bdd\s+[^\n]*\bof=/dev/(?:sd|nvme|hd|disk)"
                r"|:\(\)\s*\{\s*:\s*\|\s*:\s*&\s*\}\s*;\s*:"
                r"|\bshutil\.rmtree\(\s*(?:os\.path\.expanduser\(\s*['\"]~['\"]\s*\)|['\"]/['\"])"
                r"|\bformat\s+[a-z]:\s*/q", re.I)),
    ("high", "credential-access",
     "Reads credential files or key stores of the user",
     re.compile(r"~/\.ssh/(?:id_|authorized_keys|known_hosts)|\.ssh/id_(?:rsa|dsa|ecdsa|ed25519)"
                r"|\.aws/credentials|/etc/shadow|\.netrc\b|\.git-credentials|\.docker/config\.json"
                r"|\bsecurity\s+find-(?:generic|internet)-password|Login\s+Data|\bkeychain\b", re.I)),
    ("medium", "obfuscated-code",
     "Decodes and runs hidden code at run time",
     re.compile(r"\b(?:eval|exec)\s*\(\s*(?:base64\.b64decode|codecs\.decode|zlib\.decompress|bytes\.fromhex|atob|Buffer\.from)"
                r"|\bbase64\s+(?:-d|--decode)\b[^\n]*\|\s*(?:ba|z)?sh\b"
                r"|\bFunction\s*\(\s*atob\(", re.I)),
    ("medium", "shell-execution",
     "Runs shell commands built at run time",
     re.compile(r"\bos\.system\s*\(|\bshell\s*=\s*True\b|\bsubprocess\.(?:getoutput|getstatusoutput)\s*\("
                r"|\bchild_process\b[^\n]*\bexec(?:Sync)?\s*\(|\bRuntime\.getRuntime\(\)\.exec\b")),
    ("low", "network-access",
     "Uses the network",
     re.compile(r"\b(?:requests|httpx|aiohttp)\.(?:get|post|put|delete|patch|request|Session|AsyncClient)\b"
                r"|\burllib\.request\b|\bhttp\.client\b|\bsocket\.socket\s*\(|\bfetch\s*\(\s*['\"`]https?://"
                r"|\baxios\b|\b(?:curl|wget)\s+(?:-[^\s]+\s+)*['\"]?https?://", re.I)),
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


def evidence_of(line):
    text = mask_secrets(line.strip())
    if len(text) > MAX_EVIDENCE:
        text = text[:MAX_EVIDENCE] + "…"
    return text


def _value(raw):
    value = raw.strip()
    value = value.strip('"')
    value = value.strip("'")
    return value.strip()


def parse_front_matter(text):
    """The front matter as the program reads it, or None without one.

    The block runs from a first line "---" to the next line "---" or the end
    of the file. Returns (top-level keys, block lines): keys of lines that do
    not start with white space, exactly as written, the last line of a key
    winning."""
    lines = _lines(text)
    if not lines or lines[0].strip() != "---":
        return None
    block = []
    values = {}
    for line in lines[1:]:
        if line.strip() == "---":
            break
        block.append(line)
        if not line.strip() or line[0] in " \t":
            continue
        key, sep, value = line.partition(":")
        if sep:
            values[key.strip()] = _value(value)
    return values, block


def front_matter_value(block, key):
    """The value of the first block line, indented or not, with that key."""
    for line in block:
        name, sep, value = line.partition(":")
        if sep and name.strip() == key:
            return _value(value)
    return None


def _lines(text):
    """Lines split at line feeds only (a carriage return before one goes
    with it), so line numbers match what editors show."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def relative(root, path):
    # File names that are not UTF-8 come back as lone surrogates, which no
    # UTF-8 report can carry: show them as U+FFFD instead.
    text = os.path.relpath(path, root).replace(os.sep, "/")
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def read_bytes(path):
    """The file's bytes, or None for files that are not worth reading."""
    try:
        info = os.lstat(path)
    except OSError:
        return None
    if not stat.S_ISREG(info.st_mode) or info.st_size > MAX_FILE_BYTES:
        return None
    try:
        with open(path, "rb") as handle:
            data = handle.read(MAX_FILE_BYTES + 1)
    except OSError:
        return None
    if b"\0" in data[:8192]:
        return None
    return data


def read_text(path):
    data = read_bytes(path)
    return None if data is None else data.decode("utf-8", errors="replace")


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
    data = read_bytes(skill_md)
    if data is None:
        return issue("SKILL.md cannot be read as text")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return issue("SKILL.md is not valid UTF-8 text")
    front = parse_front_matter(text)
    if front is None:
        return issue("SKILL.md has no front matter block between '---' lines", 1)
    values, block = front
    if not values:
        return issue("Front matter holds no 'key: value' line", 1)
    if not front_matter_value(block, "name"):
        issue("Front matter has no name")
    if not front_matter_value(block, "description"):
        issue("Front matter has no description")
    return issues


def scan_security(root):
    findings = []
    scanned = 0
    for folder, dirs, files in os.walk(root, followlinks=False):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not os.path.islink(os.path.join(folder, d)))
        for name in sorted(files):
            if scanned >= MAX_FILES:
                return findings
            path = os.path.join(folder, name)
            suffix = os.path.splitext(name)[1].lower()
            if suffix not in TEXT_SUFFIXES:
                continue
            text = read_text(path)
            if text is None:
                continue
            scanned += 1
            rel = relative(root, path)
            for number, line in enumerate(_lines(text), start=1):
                seen = set()
                for severity, category, message, pattern in RULES:
                    if category in seen or not pattern.search(line):
                        continue
                    seen.add(category)
                    findings.append({
                        "severity": severity,
                        "category": category,
                        "file": rel,
                        "line": number,
                        "message": message,
                        "evidence": evidence_of(line),
                    })
                if LONG_BLOB.search(line) and "obfuscated-code" not in seen:
                    findings.append({
                        "severity": "medium",
                        "category": "obfuscated-code",
                        "file": rel,
                        "line": number,
                        "message": "Holds a long encoded blob that may hide code",
                        "evidence": evidence_of(line[:40]),
                    })
    return findings


def build_report(root):
    issues = check_completeness(root)
    findings = scan_security(root) if os.path.isdir(root) else []
    highest = max((SEVERITY_RANK[f["severity"]] for f in findings), default=0)
    risk_level = {0: None, 1: "low", 2: "medium", 3: "high"}[highest]
    status = "fail" if highest == 3 else ("warn" if highest else "pass")
    return {
        "completeness": {"passed": not issues, "issues": issues},
        "security": {"status": status, "risk_level": risk_level, "findings": findings},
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
