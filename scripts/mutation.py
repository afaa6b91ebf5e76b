#!/usr/bin/python3
"""Mutation testing of polyedit: makes small faults in src/ and the build files, one at a time,
and runs the test suites on each, to find the faults no test notices.

Source mutants are placed on code parsed by libclang (python3-clang), so none lands in a
comment, a string or a preprocessor line; the build files get a few textual ones. Each worker
has its own copy of the tree, its own build tree and its own Xvfb. A mutant gets the fast
stages first (unit, fault, gl), and only when they all pass the rest of the normal suite
(end-to-end, benchmark smoke runs) and the fast suites again under the sanitizers; the first
failing stage kills it. Run through scripts/mutation.sh, which installs what is missing.
"""
import argparse
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

import clang.cindex as ci

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
WORK = os.path.join(ROOT, "build-mutation")  # the workers' trees, unless --work says
CCACHE = os.path.join(ROOT, "build-mutation", "ccache")  # shared by every run

# The test command's normal build (scripts/test.sh), so a mutant is tested as CI would test it.
CONFIGURE_FLAGS = ["--preset", "test"]


def xvfb_args():
    """The server arguments of every Xvfb the tests start, as cmake/xvfb_screen.sh gives them."""
    script = os.path.join(ROOT, "cmake", "xvfb_screen.sh")
    out = subprocess.run(["sh", "-c", '. "$1" && printf "%s" "$xvfb_server_args"', "sh", script],
                         check=True, stdout=subprocess.PIPE).stdout.decode()
    return out.split()


XVFB_ARGS = xvfb_args()
TEST_TIMEOUT = 60  # seconds, for a test that sets none of its own: a hang counts as a kill
STAGE_TIMEOUT = 900  # seconds, for a whole stage, beyond the longest test's own timeout

RELATIONAL = {"<": ["<=", ">", ">="], "<=": ["<", ">=", ">"], ">": [">=", "<", "<="],
              ">=": [">", "<=", "<"], "==": ["!="], "!=": ["=="]}
LOGICAL = {"&&": ["||"], "||": ["&&"]}
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["/"]}
INCREMENT = {"++": ["--"], "--": ["++"]}
CMAKE_STRUCTURE = {"if", "elseif", "else", "endif", "foreach", "endforeach", "function",
                   "endfunction", "macro", "endmacro", "while", "endwhile", "return", "break",
                   "continue", "cmake_minimum_required", "project"}
K = ci.CursorKind
MACRO_EXPANSION = getattr(K, "MACRO_INSTANTIATION", None) or K.MACRO_EXPANSION  # by release


def log(text):
    print(text, flush=True)


def run(cmd, cwd=None, env=None, timeout=None):
    """Runs cmd in a process group of its own; on a timeout the whole group is killed.
    Returns (status, output); status None means it timed out."""
    proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out.decode("utf-8", "replace")


# ---------------------------------------------------------------- mutants

class Mutant:
    def __init__(self, path, start, end, replacement, description, source):
        self.path = path  # relative to the repository's root
        self.start = start  # byte offsets of the replaced text
        self.end = end
        self.replacement = replacement
        self.description = " ".join(description.split())
        self.line = source.count(b"\n", 0, start) + 1
        self.column = start - (source.rfind(b"\n", 0, start) + 1) + 1
        self.last_line = source.count(b"\n", 0, max(start, end - 1)) + 1
        self.mutated = source[:start] + replacement.encode() + source[end:]

    def where(self):
        return f"{self.path}:{self.line}:{self.column}"

    def is_build_file(self):
        return self.path.endswith((".txt", ".cmake"))


class Collector:
    """Mutants of one run, without duplicates (two that give the same file are one)."""

    def __init__(self):
        self.mutants = []
        self.seen = set()
        self.sources = {}

    def source(self, path):
        if path not in self.sources:
            with open(os.path.join(ROOT, path), "rb") as f:
                self.sources[path] = f.read()
        return self.sources[path]

    def add(self, path, start, end, replacement, description):
        source = self.source(path)
        mutant = Mutant(path, start, end, replacement, description, source)
        key = (path, hashlib.sha256(mutant.mutated).hexdigest())
        if mutant.mutated == source or key in self.seen:
            return
        self.seen.add(key)
        self.mutants.append(mutant)


def compile_arguments(entry):
    """The compiler's arguments of a compile_commands.json entry, for libclang."""
    args = entry["arguments"] if "arguments" in entry else entry["command"].split()
    kept = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if a == entry["file"] or a.endswith(".cpp"):
            continue
        kept.append(a)
    return kept


class SourceMutator:
    """Finds the mutation points of one translation unit that lie in src/."""

    def __init__(self, collector, tu):
        self.collector = collector
        self.tu = tu
        self.macro_ranges = {}  # path: [(start, end)] of macro expansions
        for c in tu.cursor.get_children():
            if c.kind == MACRO_EXPANSION:
                path = self.relative(c.extent.start.file)
                if path:
                    self.macro_ranges.setdefault(path, []).append(
                        (c.extent.start.offset, c.extent.end.offset))

    @staticmethod
    def relative(file):
        if file is None:
            return None
        path = os.path.relpath(os.path.realpath(file.name), ROOT)
        return path if path.startswith("src" + os.sep) else None

    def span(self, cursor):
        """(path, start, end) of a cursor spelled in src/, or None. Macro invocations may lie
        wholly inside it, but it may not lie in one or end half-way through one."""
        ext = cursor.extent
        path = self.relative(ext.start.file)
        if path is None or self.relative(ext.end.file) != path:
            return None
        start, end = ext.start.offset, ext.end.offset
        if end <= start or not self.outside_macros(path, start, end, whole_ones=True):
            return None
        return path, start, end

    def outside_macros(self, path, start, end, whole_ones=False):
        for m_start, m_end in self.macro_ranges.get(path, []):
            overlaps = start < m_end and m_start < end
            if overlaps and not (whole_ones and start <= m_start and m_end <= end):
                return False
        return True

    def text(self, path, start, end):
        return self.collector.source(path)[start:end].decode()

    def walk(self):
        for c in self.tu.cursor.get_children():
            if self.relative(c.location.file):
                self.visit(c, None)

    def visit(self, cursor, parent):
        if cursor.kind == K.STATIC_ASSERT:
            return  # a compile-time check changes no behaviour
        handler = {
            K.BINARY_OPERATOR: self.binary,
            K.UNARY_OPERATOR: self.unary,
            K.INTEGER_LITERAL: self.literal,
            K.CALL_EXPR: self.call,
            K.RETURN_STMT: self.return_value,
            K.IF_STMT: self.condition,
            K.WHILE_STMT: self.condition,
            K.DO_STMT: self.condition,
            K.FOR_STMT: self.condition,
            K.CONDITIONAL_OPERATOR: self.condition,
        }.get(cursor.kind)
        if handler:
            handler(cursor, parent)
        for child in cursor.get_children():
            self.visit(child, cursor)

    def operator_token(self, cursor):
        """The operator's token of a binary operator: between its two operands."""
        children = list(cursor.get_children())
        if len(children) != 2:
            return None
        lhs_end = children[0].extent.end.offset
        rhs_start = children[1].extent.start.offset
        for t in cursor.get_tokens():
            if t.kind == ci.TokenKind.PUNCTUATION and lhs_end <= t.extent.start.offset and \
                    t.extent.end.offset <= rhs_start:
                return t
        return None

    def binary(self, cursor, _parent):
        if self.span(cursor) is None:
            return
        token = self.operator_token(cursor)
        if token is None:
            return
        op = token.spelling
        table = RELATIONAL.get(op) or LOGICAL.get(op) or ARITHMETIC.get(op)
        if not table:
            return
        path, start, end = self.relative(token.extent.start.file), token.extent.start.offset, \
            token.extent.end.offset
        if path is None or not self.outside_macros(path, start, end) or \
                self.text(path, start, end) != op:
            return
        for new in table:
            self.collector.add(path, start, end, new, f"'{op}' -> '{new}'")

    def unary(self, cursor, _parent):
        span = self.span(cursor)
        if span is None:
            return
        for t in cursor.get_tokens():
            if t.spelling in INCREMENT and self.outside_macros(span[0], t.extent.start.offset,
                                                               t.extent.end.offset):
                for new in INCREMENT[t.spelling]:
                    self.collector.add(span[0], t.extent.start.offset, t.extent.end.offset, new,
                                       f"'{t.spelling}' -> '{new}'")
                return

    def literal(self, cursor, _parent):
        span = self.span(cursor)
        if span is None:
            return
        path, start, end = span
        if not self.outside_macros(path, start, end):
            return
        spelled = self.text(path, start, end)
        match = re.fullmatch(r"(0[xX][0-9a-fA-F]+|[0-9]+)([uUlL]*)", spelled)
        if not match:
            return  # spelled by a macro
        value = int(match.group(1), 0)
        for new in (value + 1, value - 1, 0):
            text = str(new) + match.group(2) if new >= 0 else f"({new})"
            if new != value:
                self.collector.add(path, start, end, text, f"{spelled} -> {text}")

    def call(self, cursor, parent):
        span = self.span(cursor)
        if span is None:
            return
        path, start, end = span
        tokens = list(cursor.get_tokens())
        if not tokens or tokens[0].spelling != cursor.spelling:
            return  # an implicit call, or one through a macro
        statement = False
        if parent is not None:
            siblings = list(parent.get_children())
            if parent.kind == K.COMPOUND_STMT:
                statement = True
            elif parent.kind in (K.IF_STMT, K.WHILE_STMT, K.FOR_STMT):
                statement = siblings[0] != cursor  # a body, not the condition
            elif parent.kind == K.DO_STMT:
                statement = siblings[-1] != cursor
        if statement:
            self.collector.add(path, start, end, "(void)0", f"call of {cursor.spelling} removed")
        args = list(cursor.get_arguments())
        for a, b in zip(args, args[1:]):
            sa, sb = self.span(a), self.span(b)
            if sa is None or sb is None or a.type.get_canonical().spelling != \
                    b.type.get_canonical().spelling:
                continue
            ta, tb = self.text(*sa), self.text(*sb)
            if ta == tb:
                continue
            between = self.text(path, sa[2], sb[1])
            self.collector.add(path, sa[1], sb[2], tb + between + ta,
                               f"arguments {ta} and {tb} of {cursor.spelling} swapped")

    def return_value(self, cursor, _parent):
        children = list(cursor.get_children())
        if len(children) != 1:
            return
        span = self.span(children[0])
        if span is None:
            return
        path, start, end = span
        old = self.text(path, start, end)
        kind = children[0].type.get_canonical().kind
        if kind == ci.TypeKind.BOOL:
            new = f"!({old})"
        elif kind == ci.TypeKind.POINTER:
            new = "nullptr"
        elif kind in (ci.TypeKind.INT, ci.TypeKind.UINT, ci.TypeKind.LONG, ci.TypeKind.ULONG,
                      ci.TypeKind.LONGLONG, ci.TypeKind.ULONGLONG, ci.TypeKind.SHORT):
            new = "1" if old.strip() == "0" else "0"
        else:
            return
        self.collector.add(path, start, end, new, f"return {old} -> return {new}")

    def condition(self, cursor, _parent):
        cond = self.condition_of(cursor)
        if cond is None:
            return
        if cond.kind == K.BINARY_OPERATOR and self.operator_token(cond) is not None and \
                self.operator_token(cond).spelling in RELATIONAL:
            return  # its operator's own mutants include the negation
        span = self.span(cond)
        if span is None:
            return
        old = self.text(*span)
        self.collector.add(span[0], span[1], span[2], f"!({old})", f"condition {old} negated")

    def condition_of(self, cursor):
        children = list(cursor.get_children())
        if cursor.kind in (K.IF_STMT, K.WHILE_STMT, K.CONDITIONAL_OPERATOR):
            return children[0] if children else None
        if cursor.kind == K.DO_STMT:
            return children[-1] if children else None
        # for (init; cond; step): the child whose extent lies between the two semicolons
        tokens = list(cursor.get_tokens())
        depth, semicolons = 0, []
        for t in tokens:
            if t.spelling == "(":
                depth += 1
            elif t.spelling == ")":
                depth -= 1
                if depth == 0:
                    break
            elif t.spelling == ";" and depth == 1:
                semicolons.append(t.extent.end.offset)
        if len(semicolons) != 2:
            return None
        for c in children:
            if semicolons[0] <= c.extent.start.offset and c.extent.end.offset < semicolons[1]:
                return c
        return None


def find_source_mutants(collector, compile_db):
    with open(compile_db) as f:
        entries = json.load(f)
    index = ci.Index.create()
    parsed = set()
    for entry in entries:
        path = os.path.relpath(os.path.realpath(entry["file"]), ROOT)
        if not path.startswith("src" + os.sep) or path in parsed:
            continue
        parsed.add(path)
        tu = index.parse(entry["file"], args=compile_arguments(entry),
                         options=ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD)
        errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
        if errors:
            sys.exit(f"mutation: libclang cannot parse {path}: {errors[0]}")
        SourceMutator(collector, tu).walk()


def cmake_commands(text):
    """(name, start, end, arguments) of every command in a CMake file, comments skipped."""
    commands = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "#":
            i = text.find("\n", i)
            i = n if i < 0 else i
            continue
        m = re.compile(r"[A-Za-z_][A-Za-z0-9_]*[ \t]*\(").match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            name = m.group(0).rstrip("( \t")
            j, depth = m.end(), 1
            while j < n and depth:
                ch = text[j]
                if ch == '"':
                    j += 1
                    while j < n and text[j] != '"':
                        j += 2 if text[j] == "\\" else 1
                elif ch == "#":
                    j = text.find("\n", j)
                    j = n if j < 0 else j
                    continue
                elif ch == "(":
                    depth += 1
                elif ch == ")":
                    depth -= 1
                j += 1
            commands.append((name.lower(), i, j, text[m.end():j - 1]))
            i = j
            continue
        i += 1
    return commands


def find_build_file_mutants(collector, paths):
    for path in paths:
        text = collector.source(path).decode()
        for name, start, end, args in cmake_commands(text):
            body = start + text[start:end].index("(") + 1  # offset of the arguments

            def word(pattern, replace_with, description, args=args, body=body):
                for m in re.finditer(pattern, args):
                    collector.add(path, body + m.start(1), body + m.end(1), replace_with(m),
                                  description(m))

            if name == "option":
                word(r"\b(ON|OFF)\s*$", lambda m: "OFF" if m.group(1) == "ON" else "ON",
                     lambda m: f"option {args.split()[0]}'s default {m.group(1)} flipped")
            if name == "set" and "CACHE" in args.split():
                word(r"^\s*\S+\s+([0-9]+)\s+CACHE", lambda m: str(int(m.group(1)) + 1),
                     lambda m: f"cache default of {args.split()[0]} {m.group(1)} -> +1")
            if name == "install":
                word(r"DESTINATION\s+(\S+)", lambda m: "${CMAKE_INSTALL_DATADIR}",
                     lambda m: f"install DESTINATION {m.group(1)} -> ${{CMAKE_INSTALL_DATADIR}}")
                word(r"DESTINATION\s+\S+(/[^\s/)]+)", lambda m: "",
                     lambda m: f"install DESTINATION loses its last folder {m.group(1)}")
            if name.startswith("target_"):
                word(r"\b(PRIVATE|PUBLIC|INTERFACE)\b",
                     lambda m: "PRIVATE" if m.group(1) != "PRIVATE" else "PUBLIC",
                     lambda m: f"{name} scope {m.group(1)} -> "
                               f"{'PRIVATE' if m.group(1) != 'PRIVATE' else 'PUBLIC'}")
            if name == "find_package":
                if re.search(r"\bREQUIRED\b", args):
                    word(r"(\s+REQUIRED)\b", lambda m: "",
                         lambda m: f"find_package({args.split()[0]}) no longer REQUIRED")
                else:
                    word(r"^\s*(\S+)", lambda m: m.group(1) + " REQUIRED",
                         lambda m: f"find_package({m.group(1)}) made REQUIRED")
            if name not in CMAKE_STRUCTURE:
                collector.add(path, start, end, "", f"command {name}() removed")


def changed_lines(rev, paths):
    """Lines of each file changed since rev (the working tree included): {path: set(lines)}."""
    status, out = run(["git", "-C", ROOT, "diff", "-U0", "--no-color", rev, "--", *paths])
    if status != 0:
        sys.exit(f"mutation: git diff {rev} failed:\n{out}")
    lines, path = {}, None
    for line in out.splitlines():
        if line.startswith("+++ "):
            path = line[6:] if line.startswith("+++ b/") else None
        m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
        if m and path:
            first, count = int(m.group(1)), int(m.group(2) or 1)
            span = range(first, first + count) if count else range(first, first + 2)
            lines.setdefault(path, set()).update(span)
    _, untracked = run(["git", "-C", ROOT, "ls-files", "--others", "--exclude-standard", "--",
                        *paths])
    for path in untracked.split():
        lines[path] = None  # a new file: all of it
    return lines


def planted_mutant(collector, spec):
    """FILE:LINE:OLD=>NEW, a fault of one's own: the first OLD on that line becomes NEW."""
    m = re.fullmatch(r"([^:]+):(\d+):(.+?)=>(.*)", spec)
    if not m:
        sys.exit(f"mutation: --plant wants FILE:LINE:OLD=>NEW, not {spec}")
    path, line, old, new = m.group(1), int(m.group(2)), m.group(3), m.group(4)
    source = collector.source(path)
    start = 0
    for _ in range(line - 1):
        start = source.index(b"\n", start) + 1
    at = source.find(old.encode(), start, source.find(b"\n", start))
    if at < 0:
        sys.exit(f"mutation: {old!r} is not on {path}:{line}")
    collector.add(path, at, at + len(old.encode()), new, f"planted: '{old}' -> '{new}'")


# ---------------------------------------------------------------- running them

class Stage:
    def __init__(self, name, targets, tests, sanitized=False):
        self.name = name
        self.targets = targets  # build targets it needs; [] for all
        self.tests = tests  # names of its ctest tests
        self.sanitized = sanitized  # runs in the worker's sanitizer tree


def stages_of(build):
    """The stages, from the tests ctest knows in a built tree: unit (the model suite, once
    more as an ordinary user), fault, gl, and e2e for the rest of the normal suite but the
    install step's own test (which no mutant reaches)."""
    status, out = run(["ctest", "--test-dir", build, "--show-only=json-v1"])
    if status != 0:
        return None
    groups = {"unit": [], "fault": [], "gl": [], "e2e": []}
    user_tests = set()
    for t in json.loads(out).get("tests", []):
        command = os.path.basename((t.get("command") or ["?"])[0])
        labels = []
        for p in t.get("properties", []):
            if p["name"] == "LABELS":
                labels = p["value"]
        if "scripts" in labels:
            continue
        if "user" in labels:
            user_tests.add(t["name"])
        if command == "model_tests" or "user" in labels:
            groups["unit"].append(t["name"])
        elif command == "vertex_file_fault_tests":
            groups["fault"].append(t["name"])
        elif "gl" in labels:
            groups["gl"].append(t["name"])
        else:
            groups["e2e"].append(t["name"])
    return [Stage("unit", ["model_tests"], groups["unit"]),
            Stage("fault", ["vertex_file_fault_tests"], groups["fault"]),
            Stage("gl", ["gl_tests"], groups["gl"]),
            Stage("e2e", [], groups["e2e"]),
            # the test command's second tree: the same suites under the sanitizers
            Stage("sanitize", ["model_tests", "vertex_file_fault_tests", "gl_tests"],
                  [n for n in groups["unit"] + groups["fault"] + groups["gl"]
                   if n not in user_tests], sanitized=True)]


def ctest_regex(names):
    escape = lambda s: re.sub(r"([\^$.\[\]*+?()|\\])", r"\\\1", s)
    return "^(" + "|".join(escape(n) for n in names) + ")$"


class Result:
    def __init__(self, mutant, verdict, stage="", detail="", passed=(), seconds=0.0):
        self.mutant = mutant
        self.verdict = verdict  # killed, survived or dropped
        self.stage = stage
        self.detail = detail
        self.passed = list(passed)
        self.seconds = seconds

    def line(self):
        m = self.mutant
        text = f"{self.verdict:8} {m.where()}: {m.description}"
        if self.verdict == "killed":
            text += f" (by {self.stage}: {self.detail})"
        elif self.verdict == "survived":
            text += f" (passed: {', '.join(self.passed)})"
        elif self.verdict == "dropped":
            text += f" ({self.detail})"
        return text


class Worker:
    def __init__(self, number, files, jobs_per_build, work):
        self.number = number
        self.work = work
        self.dir = os.path.join(work, f"worker-{number}")
        self.tree = os.path.join(self.dir, "tree")
        self.build = os.path.join(self.dir, "build")
        self.sanitize_build = os.path.join(self.dir, "build-sanitize")
        self.sanitize_ready = False
        self.files = files
        self.jobs = str(jobs_per_build)
        self.xvfb = None
        self.env = dict(os.environ)
        self.stages = None

    def start(self):
        """Copies the tree, starts its Xvfb and builds the unmutated tree."""
        shutil.rmtree(self.dir, ignore_errors=True)
        for f in self.files:
            target = os.path.join(self.tree, f)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, f), target)
        os.chmod(self.dir, 0o755)  # the ordinary user's test runs the built binaries
        self.start_xvfb()
        if not self.configure(self.build):
            raise RuntimeError(f"worker {self.number}: the unmutated tree does not configure")
        status, out = run(["cmake", "--build", self.build, "-j", self.jobs], env=self.env)
        if status != 0:
            raise RuntimeError(f"worker {self.number}: the unmutated tree does not build:\n{out[-3000:]}")
        self.stages = stages_of(self.build)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), *XVFB_ARGS],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as r:
            display = r.readline().strip()
        if not display:
            raise RuntimeError(f"worker {self.number}: Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        self.env.setdefault("CCACHE_DIR", CCACHE)
        self.env["CCACHE_BASEDIR"] = self.work  # one cache for every worker's copy
        self.env["CCACHE_NOHASHDIR"] = "1"

    def stop(self):
        if self.xvfb:
            os.killpg(self.xvfb.pid, signal.SIGTERM)
            self.xvfb.wait()
            self.xvfb = None

    def configure(self, build, sanitized=False):
        cmd = ["cmake", "-S", self.tree, "-B", build, *CONFIGURE_FLAGS]
        env = self.env
        if sanitized:  # as scripts/sanitize-build.sh builds it, without the fuzzer
            cmd.append("-DPOLYEDIT_SANITIZE=ON")
            env = dict(self.env, CC="clang", CXX="clang++")
        if shutil.which("ccache"):
            cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        status, _ = run(cmd, env=env)
        return status == 0

    def sanitizer_env(self):
        """The sanitizers' settings of scripts/test.sh."""
        supp = os.path.join(self.tree, "tests", "sanitizers", "lsan.supp")
        return dict(self.env, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
                    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1",
                    LSAN_OPTIONS=f"suppressions={supp}:print_suppressions=0")

    def run_stages(self, build, stages, targets_built=False):
        """Runs the stages in order, stopping at the first that fails:
        ("dropped"|"killed"|"survived", stage, detail, passed stages)."""
        passed = []
        for stage in stages:
            tree, env = build, self.env
            if stage.sanitized:
                if targets_built:
                    continue  # a build file's mutant: the normal tree has shown it
                tree, env = self.sanitize_build, self.sanitizer_env()
                if not self.sanitize_ready:
                    if not self.configure(tree, sanitized=True):
                        raise RuntimeError(f"worker {self.number}: no sanitizer tree")
                    self.sanitize_ready = True
            if not targets_built:
                cmd = ["cmake", "--build", tree, "-j", self.jobs]
                for t in stage.targets:
                    cmd += ["--target", t]
                status, out = run(cmd, env=self.env, timeout=STAGE_TIMEOUT)
                if status != 0:
                    return "killed", stage.name, "its tests do not build: " + first_error(out), passed
            if not stage.tests:
                return "killed", stage.name, "no test ran", passed
            cmd = ["ctest", "--test-dir", tree, "--stop-on-failure", "--timeout",
                   str(TEST_TIMEOUT), "-j", self.jobs, "-R", ctest_regex(stage.tests)]
            status, out = run(cmd, env=env, timeout=STAGE_TIMEOUT)
            if status is None:
                return "killed", stage.name, "the stage timed out", passed
            # "N - name (Failed)" in the closing list, or "Test #N: name ...***Failed" as it
            # ran (with --stop-on-failure the list may be missing); a skip is not a kill. A
            # parametrised test's name goes on with "  # GetParam() = ...".
            failed = [(name.split("  # ")[0], why.strip()) for name, why in
                      re.findall(r"^\s*\d+ - (.+?) \((\w[^)]*)\)$", out, re.M) +
                      re.findall(r"Test +#\d+: (.+?) ?\.*\*+([A-Za-z][A-Za-z ]*?)\s+[0-9.]+ sec",
                                 out)
                      if why.strip() not in ("Passed", "Skipped", "Disabled")]
            if status != 0 or failed or "No tests were found" in out:
                detail = f"{failed[0][0]} ({failed[0][1]})" if failed else f"ctest status {status}"
                return "killed", stage.name, detail, passed
            passed.append(stage.name)
        return "survived", "", "", passed

    def test(self, mutant):
        began = time.time()
        original = os.path.join(self.tree, mutant.path)
        with open(original, "rb") as f:
            kept = f.read()
        with open(original, "wb") as f:
            f.write(mutant.mutated)
        try:
            if mutant.is_build_file():
                verdict = self.test_build_file()
            else:
                verdict = self.test_source()
        finally:
            with open(original, "wb") as f:
                f.write(kept)
        return Result(mutant, *verdict, seconds=time.time() - began)

    def test_source(self):
        status, out = run(["cmake", "--build", self.build, "-j", self.jobs, "--target", "polyedit"],
                          env=self.env, timeout=STAGE_TIMEOUT)
        if status != 0:
            return "dropped", "", "does not compile: " + first_error(out), []
        return self.run_stages(self.build, self.stages)

    def test_build_file(self):
        # A fresh tree: a cache written by the unmutated files would hide a changed default.
        build = os.path.join(self.dir, "build-files")
        shutil.rmtree(build, ignore_errors=True)
        try:
            if not self.configure(build):
                return "dropped", "", "does not configure", []
            status, out = run(["cmake", "--build", build, "-j", self.jobs], env=self.env,
                              timeout=STAGE_TIMEOUT)
            if status != 0:
                return "dropped", "", "does not build: " + first_error(out), []
            stages = stages_of(build)
            if stages is None:
                return "killed", "unit", "ctest cannot read the tree", []
            return self.run_stages(build, stages, targets_built=True)
        finally:
            shutil.rmtree(build, ignore_errors=True)


def in_parallel(function, items):
    threads = [threading.Thread(target=function, args=(item,)) for item in items]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def first_error(output):
    for line in output.splitlines():
        if "error" in line.lower():
            return line.strip()[:200]
    return output.strip().splitlines()[-1][:200] if output.strip() else "no output"


def tracked_files():
    status, out = run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others",
                       "--exclude-standard"])
    if status != 0:
        sys.exit("mutation: this is not a git checkout")
    return [f for f in out.split("\0") if f and os.path.isfile(os.path.join(ROOT, f))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2),
                        help="workers side by side (default: half the cores)")
    parser.add_argument("--since", metavar="REV",
                        help="mutate only the lines changed since REV (the working tree included)")
    parser.add_argument("--plant", metavar="FILE:LINE:OLD=>NEW", action="append", default=[],
                        help="test only this hand-made fault (may repeat)")
    parser.add_argument("--only", metavar="REGEX",
                        help="test only the mutants whose 'file:line: mutation' matches")
    parser.add_argument("--list", action="store_true", help="list the mutants, run nothing")
    parser.add_argument("--work", default=WORK,
                        help="the folder of the workers' trees (default: build-mutation)")
    parser.add_argument("--output", help="where the results go (default: results.txt there)")
    options = parser.parse_args()

    work = os.path.abspath(options.work)
    options.output = options.output or os.path.join(work, "results.txt")
    os.makedirs(work, exist_ok=True)
    _, head = run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"])
    options.head = head.strip()
    started = time.time()
    collector = Collector()
    if options.plant:
        for spec in options.plant:
            planted_mutant(collector, spec)
    else:
        reference = os.path.join(work, "reference")
        status, out = run(["cmake", "-S", ROOT, "-B", reference, *CONFIGURE_FLAGS,
                           "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
        if status != 0:
            sys.exit(f"mutation: the tree does not configure:\n{out}")
        find_source_mutants(collector, os.path.join(reference, "compile_commands.json"))
        build_files = ["CMakeLists.txt"] + sorted(
            os.path.join("cmake", f) for f in os.listdir(os.path.join(ROOT, "cmake"))
            if f.endswith(".cmake"))
        find_build_file_mutants(collector, build_files)
    mutants = collector.mutants
    if options.since:
        changed = changed_lines(options.since, ["src", "CMakeLists.txt", "cmake"])
        mutants = [m for m in mutants if m.path in changed and (
            changed[m.path] is None or
            changed[m.path] & set(range(m.line, m.last_line + 1)))]
    if options.only:
        mutants = [m for m in mutants if re.search(options.only, f"{m.where()}: {m.description}")]
    mutants.sort(key=lambda m: (m.is_build_file(), m.path, m.start, m.description))
    if options.list:
        for m in mutants:
            log(f"{m.where()}: {m.description}")
        log(f"{len(mutants)} mutants")
        return 0
    if not mutants:
        log("no mutants: nothing changed there")
        return 0

    jobs = max(1, min(options.jobs, len(mutants)))
    log(f"{len(mutants)} mutants, {jobs} workers, their trees in {work}")
    files = tracked_files()
    todo = queue.Queue()
    for m in mutants:
        todo.put(m)
    results, lock, failures = [], threading.Lock(), []
    workers = [Worker(n, files, 2, work) for n in range(jobs)]

    def start(worker):
        try:
            worker.start()
        except Exception as error:  # a worker that cannot start leaves its share to the others
            failures.append(str(error))
            log(f"worker {worker.number} did not start: {error}")
            worker.stop()
            workers.remove(worker)

    def work(worker):
        try:
            while True:
                try:
                    mutant = todo.get_nowait()
                except queue.Empty:
                    return
                result = worker.test(mutant)
                with lock:
                    results.append(result)
                    log(f"[{len(results)}/{len(mutants)}] {result.line()} {result.seconds:.0f} s")
        except Exception as error:
            with lock:
                failures.append(str(error))
                log(f"worker {worker.number} stopped: {error}")

    try:
        in_parallel(start, list(workers))
        if not workers:
            sys.exit(f"mutation: no worker started: {failures}")
        baseline = workers[0]
        stage_start = time.time()
        verdict = baseline.run_stages(baseline.build, baseline.stages)
        if verdict[0] != "survived":
            sys.exit(f"mutation: the unmutated tree fails its {verdict[1]} stage ({verdict[2]}); "
                     "fix that first")
        log(f"the unmutated tree passes every stage in {time.time() - stage_start:.0f} s "
            f"({time.time() - started:.0f} s so far)")
        in_parallel(work, workers)
    finally:
        for w in workers:
            w.stop()
            shutil.rmtree(w.dir, ignore_errors=True)  # hundreds of MB each; a run starts afresh
    if len(results) < len(mutants):
        sys.exit(f"mutation: only {len(results)} of {len(mutants)} mutants ran: {failures}")
    return report(results, options, time.time() - started, jobs)


def report(results, options, seconds, jobs):
    results.sort(key=lambda r: (r.mutant.is_build_file(), r.mutant.path, r.mutant.start))
    dropped = [r for r in results if r.verdict == "dropped"]
    killed = [r for r in results if r.verdict == "killed"]
    survived = [r for r in results if r.verdict == "survived"]
    counted = len(results) - len(dropped)
    _, dirty = run(["git", "-C", ROOT, "status", "--porcelain", "--", "src", "CMakeLists.txt",
                    "cmake", "tests"])
    by_stage = {}
    for r in killed:
        by_stage[r.stage] = by_stage.get(r.stage, 0) + 1
    lines = [f"commit {options.head}{' with uncommitted changes' if dirty.strip() else ''}, "
             f"{time.strftime('%Y-%m-%d %H:%M %Z')}, {jobs} workers, {seconds / 60:.0f} min"
             + (f", lines changed since {options.since}" if options.since else ""),
             f"{counted} mutants ({len(dropped)} more dropped: they do not compile), "
             f"{len(killed)} killed, {len(survived)} survived",
             "killed by stage: " + ", ".join(f"{s} {n}" for s, n in sorted(by_stage.items())),
             "", "survivors:"]
    lines += ["  " + r.line() for r in survived] or ["  none"]
    lines += ["", "every mutant:"] + ["  " + r.line() for r in results]
    with open(options.output, "w") as f:
        f.write("\n".join(lines) + "\n")
    log("")
    for line in lines[:lines.index("every mutant:") - 1]:
        log(line)
    log(f"all results: {options.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
