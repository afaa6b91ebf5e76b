#!/usr/bin/python3
"""Mutation testing of polyedit: makes small faults in src/, the build files, the scripts, the
package's files and the data files, one at a time, and runs the tests that may see each, to
find the faults no test notices.

Source mutants are placed on code parsed by libclang (python3-clang), so none lands in a
comment, a string or a preprocessor line; the build files, scripts and data files get textual
ones. Each worker has its own copy of the tree, its own build tree and its own Xvfb. A mutant
gets the fast stages first (unit, fault, gl), and only when they all pass the rest of the
normal suite (end-to-end, benchmark smoke runs) and the fast suites again under the
sanitizers; the first failing stage kills it. A source mutant runs only the tests a coverage
map says ran its lines; a script's or data file's, the tests that reach the file. Each verdict
is written as it comes, so that --resume finishes a stopped run. Run through
tools/mutation/mutation.sh, which installs what is missing.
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
import tempfile
import threading
import time

import clang.cindex as ci

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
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
TEST_TIMEOUT = 60  # seconds, for a test the baseline did not time: a hang counts as a kill
STAGE_TIMEOUT = 900  # seconds, for a build, or a stage the baseline did not time
# A mutant's test may take a few times what it took on the worker's unmutated tree, and no
# less than the floor (a test of a hundredth of a second may wait a moment for a busy core);
# its stage likewise. A mutant that loops for ever then costs a few times its stage's baseline.
LIMIT_FACTOR = 4
TEST_FLOOR = 5.0
STAGE_FLOOR = 30.0
TIMEOUTS_FILE = "mutation-timeouts.cmake"  # beside each CTestTestfile.cmake of a tree

RELATIONAL = {"<": ["<=", ">", ">="], "<=": ["<", ">=", ">"], ">": [">=", "<", "<="],
              ">=": [">", "<=", "<"], "==": ["!="], "!=": ["=="]}
LOGICAL = {"&&": ["||"], "||": ["&&"]}
ARITHMETIC = {"+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"], "%": ["/"]}
INCREMENT = {"++": ["--"], "--": ["++"]}
# The commands whose arguments change what is built, found or installed, one left out at a time.
ARGUMENT_COMMANDS = {"target_link_libraries", "target_compile_definitions", "target_compile_options",
                     "target_include_directories", "add_compile_options", "add_compile_definitions",
                     "add_link_options", "find_package", "find_library", "install", "add_executable",
                     "add_library", "add_subdirectory", "include", "configure_file",
                     "add_custom_target", "set_target_properties", "set_property"}
CMAKE_STRUCTURE = {"if", "elseif", "else", "endif", "foreach", "endforeach", "function",
                   "endfunction", "macro", "endmacro", "while", "endwhile", "return", "break",
                   "continue", "cmake_minimum_required", "project"}
# A type and the narrower one a slip gives: 64 bits done in 32, a coordinate in a short.
NARROWER = {"off_t": "int", "ssize_t": "int", "size_t": "unsigned", "ptrdiff_t": "int",
            "int64_t": "int32_t", "uint64_t": "uint32_t", "long": "int", "double": "float",
            "int": "short"}
COORDINATE = re.compile(r"[xy]|[a-z]*[XY]|v?[xy][0-9]?|[a-z]*(Width|Height|width|height)|[wh]")
# Macros that a slip turns into their neighbours; a flag among FLAGS may also be dropped (0).
MACRO_GROUPS = [
    ["SEEK_SET", "SEEK_CUR", "SEEK_END", "SEEK_DATA", "SEEK_HOLE"],
    ["O_RDONLY", "O_WRONLY", "O_RDWR"],
    ["STDIN_FILENO", "STDOUT_FILENO", "STDERR_FILENO"],
    ["F_GETFD", "F_GETFL"],
    ["ENXIO", "EINTR", "EAGAIN", "ENOENT", "EINVAL"],
    ["INT_MAX", "INT_MIN", "SHRT_MAX"],
    ["GLUT_LEFT_BUTTON", "GLUT_MIDDLE_BUTTON", "GLUT_RIGHT_BUTTON"],
    ["GLUT_DOWN", "GLUT_UP"],
    ["GLUT_DOUBLE", "GLUT_SINGLE"],
    ["GLUT_RGB", "GLUT_INDEX"],
    ["GL_PROJECTION", "GL_MODELVIEW"],
    ["GL_LINE_LOOP", "GL_LINE_STRIP", "GL_POLYGON"],
    ["GL_QUADS", "GL_POLYGON", "GL_LINE_LOOP"],
    ["GL_COLOR_BUFFER_BIT", "GL_DEPTH_BUFFER_BIT"],
    ["GL_VIEWPORT", "GL_SCISSOR_BOX"],
]
MACRO_FAMILIES = ("SEEK_", "O_", "GLUT_", "GL_", "F_", "STD")  # others used in src/ of the same prefix
FLAGS = {"O_NONBLOCK", "O_CLOEXEC", "O_RDWR", "GLUT_DOUBLE", "GLUT_RGB"}
# A function and its look-alikes of the same arguments; "name/N" keeps only the first N.
LOOK_ALIKES = {"fflush": ["ferror"], "ferror": ["fflush", "feof"], "feof": ["ferror"],
               "memchr": ["memrchr", "strchr/2"], "strchr": ["strrchr"], "strrchr": ["strchr"],
               "printMessage": ["printf"], "printf": ["printMessage"],
               "strtoul": ["strtol"], "strtol": ["strtoul"], "isdigit": ["isalnum", "isxdigit"],
               "fclose": ["fflush"], "fseeko": ["fseek"], "ftello": ["ftell"],
               "glFlush": ["glFinish"], "glutSwapBuffers": ["glutPostRedisplay"],
               "glutPostRedisplay": ["glutSwapBuffers"],
               "glutInitWindowSize": ["glutInitWindowPosition"],
               "glutInitWindowPosition": ["glutInitWindowSize"]}
# A callback's registration and the ones a slip confuses it with (the same callback type).
CALLBACK_LOOK_ALIKES = {"glutMotionFunc": ["glutPassiveMotionFunc"],
                        "glutPassiveMotionFunc": ["glutMotionFunc"],
                        "glutDisplayFunc": ["glutIdleFunc"], "glutIdleFunc": ["glutDisplayFunc"],
                        "glutKeyboardFunc": ["glutKeyboardUpFunc"],
                        "glutKeyboardUpFunc": ["glutKeyboardFunc"],
                        "glutSpecialFunc": ["glutSpecialUpFunc"],
                        "glutSpecialUpFunc": ["glutSpecialFunc"]}
BUILD_READ = set()  # the scripts and data files a build file names: tried as build files
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
K = ci.CursorKind
EXPRESSIONS = {K.CALL_EXPR, K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR, K.UNARY_OPERATOR,
               K.UNEXPOSED_EXPR, K.CSTYLE_CAST_EXPR, K.CXX_STATIC_CAST_EXPR}
MACRO_EXPANSION = getattr(K, "MACRO_INSTANTIATION", None) or K.MACRO_EXPANSION  # by release


def log(text):
    print(text, flush=True)


def run(cmd, cwd=None, env=None, timeout=None):
    """Runs cmd in a process group of its own, and ends that whole group when cmd is done or
    its time is up: nothing it started (a program behind a wrapper, a server) outlives it.
    The output goes through a file, so that a leftover holding it cannot keep us waiting.
    Returns (status, output); status None means it timed out."""
    with tempfile.TemporaryFile() as output:
        with LIVE_LOCK:
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                    stderr=subprocess.STDOUT, start_new_session=True)
            LIVE.add(proc.pid)
        ended = wait_unreaped(proc.pid, timeout)
        end_group(proc.pid)  # while the leader is unreaped, its group's number is not reused
        with LIVE_LOCK:
            LIVE.discard(proc.pid)
            status = proc.wait()
        if not ended:
            status = None
        output.seek(0)
        return status, output.read().decode("utf-8", "replace")


LIVE = set()  # the process groups this run started and has not ended yet
LIVE_LOCK = threading.RLock()  # the signal handler may come while this thread holds it


def end_everything(signum, _frame):
    """On SIGTERM or SIGINT: every group this run started is ended, then the run. The verdicts
    are on disk already."""
    with LIVE_LOCK:
        for pgid in list(LIVE):
            end_group(pgid)
    log(f"mutation: stopped by signal {signum}; --resume runs the rest")
    os._exit(128 + signum)


def wait_unreaped(pid, timeout):
    """Waits until the child pid has ended, leaving it to be reaped; False if time ran out."""
    deadline = None if timeout is None else time.monotonic() + timeout
    pause = 0.01
    while os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
        if deadline is not None and time.monotonic() >= deadline:
            return False
        time.sleep(pause)
        pause = min(pause * 2, 0.2)
    return True


def end_group(pgid):
    try:
        os.killpg(pgid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass  # the group is gone already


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

    def key(self):
        """Names the mutant across runs: its file, and what the file becomes."""
        return f"{self.path}:{hashlib.sha256(self.mutated).hexdigest()[:20]}"

    def is_build_file(self):
        """A build file, or a file a build file reads (cmake/xvfb_screen.sh): a fresh tree."""
        return self.path.endswith((".txt", ".cmake")) or self.path in BUILD_READ

    def is_text(self):
        """A script, a package file or a data file: only the tests that reach it run."""
        return not self.path.startswith("src/") and not self.is_build_file()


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
        self.macro_names = set()  # the macros used in src/, for a family's neighbours
        for c in tu.cursor.get_children():
            if c.kind == MACRO_EXPANSION:
                if self.relative(c.extent.start.file):
                    self.macro_names.add(c.spelling)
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

    def spelled_literal(self, cursor):
        """A literal's place and spelling, or (None, None) where a macro makes or touches it."""
        span = self.span(cursor)
        if span is None or not self.outside_macros(*span):
            return None, None
        return span, self.text(*span)

    def walk(self):
        for c in self.tu.cursor.get_children():
            if c.kind == MACRO_EXPANSION:
                self.macro_use(c)
            elif self.relative(c.location.file):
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
            K.VAR_DECL: self.changed_type,
            K.PARM_DECL: self.changed_type,
            K.FIELD_DECL: self.changed_type,
            K.CSTYLE_CAST_EXPR: self.changed_type,
            K.CXX_STATIC_CAST_EXPR: self.changed_type,
            K.FLOATING_LITERAL: self.floating_literal,
            K.CHARACTER_LITERAL: self.character_literal,
            K.STRING_LITERAL: self.string_literal,
            K.COMPOUND_STMT: self.statements,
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
        name = tokens[0]
        n_start, n_end = name.extent.start.offset, name.extent.end.offset
        for alike in LOOK_ALIKES.get(cursor.spelling, []):
            new, _, keep = alike.partition("/")
            if keep:
                spans = [self.span(a) for a in args[:int(keep)]]
                if len(args) <= int(keep) or None in spans:
                    continue
                text = f"{new}({', '.join(self.text(*s) for s in spans)})"
                self.collector.add(path, start, end, text,
                                   f"{cursor.spelling} -> {new} (its first {keep} arguments)")
            else:
                self.collector.add(path, n_start, n_end, new, f"{cursor.spelling} -> {new}")
        for alike in CALLBACK_LOOK_ALIKES.get(cursor.spelling, []):
            self.collector.add(path, n_start, n_end, alike,
                               f"callback registered with {alike}, not {cursor.spelling}")
            if statement:
                whole = self.text(path, start, end)
                added = alike + whole[len(cursor.spelling):]
                self.collector.add(path, start, end, f"{whole}; {added}",
                                   f"callback also registered with {alike}")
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

    def changed_type(self, cursor, _parent):
        """A declaration's or a cast's type made narrower: long long, off_t or size_t done in
        32 bits, an int in a short."""
        span = self.span(cursor)
        if span is None:
            return
        path = span[0]
        if cursor.kind in (K.VAR_DECL, K.PARM_DECL, K.FIELD_DECL):
            limit = cursor.location.offset  # the type comes before the declared name
            if not cursor.spelling or cursor.location.file is None or \
                    self.relative(cursor.location.file) != path:
                return
        else:
            operand = [c for c in cursor.get_children() if c.kind != K.TYPE_REF]
            if not operand:
                return
            limit = operand[-1].extent.start.offset
        tokens = [t for t in cursor.get_tokens() if t.extent.end.offset <= limit]
        if any(t.spelling in ("extern", "typedef") for t in tokens):
            return  # one declaration of several: changing it alone does not compile
        owner = cursor.semantic_parent if cursor.kind == K.PARM_DECL else cursor
        if cursor.kind in (K.PARM_DECL, K.VAR_DECL) and owner is not None and (
                owner.canonical != owner or
                (owner.kind == K.FUNCTION_DECL and not owner.is_definition())):
            return  # declared elsewhere too: the two would no longer match
        for i, t in enumerate(tokens):
            new = NARROWER.get(t.spelling)
            if new == "short" and not COORDINATE.fullmatch(cursor.spelling or ""):
                continue  # of the ints, only the coordinates and sizes
            if new is None or t.kind not in (ci.TokenKind.KEYWORD, ci.TokenKind.IDENTIFIER):
                continue
            start, end = t.extent.start.offset, t.extent.end.offset
            if t.spelling == "long" and i + 1 < len(tokens) and tokens[i + 1].spelling == "long":
                end = tokens[i + 1].extent.end.offset  # long long
            if not self.outside_macros(path, start, end):
                return
            old = self.text(path, start, end)
            what = "cast" if cursor.kind not in (K.VAR_DECL, K.PARM_DECL, K.FIELD_DECL) else \
                cursor.spelling
            self.collector.add(path, start, end, new, f"type of {what} {old} -> {new}")
            return

    def floating_literal(self, cursor, _parent):
        span, spelled = self.spelled_literal(cursor)
        if span is None:
            return
        match = re.fullmatch(r"([0-9.]+(?:[eE][-+]?[0-9]+)?)([fFlL]?)", spelled)
        if not match:
            return
        value = float(match.group(1))
        for new in (0.0, value + 1, value / 2):
            if new != value:
                text = repr(new) + match.group(2)
                self.collector.add(*span, text, f"{spelled} -> {text}")

    def character_literal(self, cursor, _parent):
        span, spelled = self.spelled_literal(cursor)
        if span is None:
            return
        if not re.fullmatch(r"'(\\.|[^\\'])'", spelled):
            return
        options = [] if spelled == "'\\0'" else ["'\\0'"]
        if len(spelled) == 3 and 32 <= ord(spelled[1]) < 126 and spelled[1] not in "\\'":
            options.append(f"'{chr(ord(spelled[1]) + 1)}'" if spelled[1] != "&" else "'('")
        elif spelled != "' '":
            options.append("' '")
        for new in options:
            self.collector.add(*span, new, f"{spelled} -> {new}")

    def string_literal(self, cursor, _parent):
        span, spelled = self.spelled_literal(cursor)
        if span is None:
            return
        match = re.fullmatch(r'"((?:\\.|[^"\\])*)"', spelled)
        if not match or not match.group(1):
            return  # empty, or several pieces, or a prefixed one
        body = match.group(1)
        shorter = body[:-2] if re.search(r"\\.$", body) and not re.search(r"\\\\.$", body) \
            else body[:-1]
        for new in ('""', f'"{shorter}"'):
            if new != spelled:
                self.collector.add(*span, new, f"string {spelled} -> {new}")

    def macro_use(self, cursor):
        """A macro spelled in src/ (SEEK_*, O_*, E*, GLUT_*, GL_*, INT_MAX) made its neighbour,
        at the place libclang records its expansion."""
        name = cursor.spelling
        path = self.relative(cursor.extent.start.file)
        if path is None:
            return
        start, end = cursor.extent.start.offset, cursor.extent.end.offset
        if self.text(path, start, end) != name:
            return  # a function-like macro's whole call: left alone
        options = []
        for group in MACRO_GROUPS:
            if name in group:
                options += [g for g in group if g != name]
        if not options and name.startswith(MACRO_FAMILIES):
            prefix = next(f for f in MACRO_FAMILIES if name.startswith(f))
            options = sorted(n for n in self.macro_names if n.startswith(prefix) and n != name)
        if name in FLAGS:
            options.append("0")
        if name == "INT_MAX":
            options.append("(INT_MAX - 1)")
        for new in dict.fromkeys(options):
            self.collector.add(path, start, end, new, f"macro {name} -> {new}")

    def statements(self, cursor, _parent):
        """In a block: a statement that is not a call deleted (an assignment, an increment),
        and a call moved past the statement after it."""
        children = list(cursor.get_children())
        for c in children:
            span = self.span(c)
            if span is None:
                continue
            deleted = False
            if c.kind == K.COMPOUND_ASSIGNMENT_OPERATOR:
                deleted = True
            elif c.kind == K.BINARY_OPERATOR:
                token = self.operator_token(c)
                deleted = token is not None and token.spelling in ASSIGNMENTS
            elif c.kind == K.UNARY_OPERATOR:
                deleted = any(t.spelling in INCREMENT for t in c.get_tokens())
            if deleted:
                old = " ".join(self.text(*span).split())
                self.collector.add(*span, "(void)0", f"statement {old} deleted")
        for a, b in zip(children, children[1:]):
            if a.kind != K.CALL_EXPR and b.kind != K.CALL_EXPR:
                continue
            sa, sb = self.statement_span(a), self.statement_span(b)
            if sa is None or sb is None or sa[2] > sb[1]:
                continue
            path = sa[0]
            ta, tb = self.text(*sa), self.text(*sb)
            if ta == tb:
                continue
            between = self.text(path, sa[2], sb[1])
            moved = a.spelling if a.kind == K.CALL_EXPR else b.spelling
            self.collector.add(path, sa[1], sb[2], tb + between + ta,
                               f"call of {moved} moved past its neighbour statement")

    def statement_span(self, cursor):
        """(path, start, end) of a whole statement, its semicolon included."""
        span = self.span(cursor)
        if span is None:
            return None
        path, start, end = span
        if cursor.kind in EXPRESSIONS:
            source = self.collector.source(path)
            i = end
            while i < len(source) and source[i:i + 1] in b" \t":
                i += 1
            if source[i:i + 1] != b";":
                return None
            end = i + 1
        elif cursor.kind not in (K.IF_STMT, K.DECL_STMT, K.FOR_STMT, K.WHILE_STMT):
            return None
        return path, start, end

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


def find_tree_source_mutants(collector, work):
    """The sources' mutants, as a configure of the tree of its own in WORK/reference lists them."""
    reference = os.path.join(work, "reference")
    status, out = run(["cmake", "-S", ROOT, "-B", reference, *CONFIGURE_FLAGS,
                       "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    if status != 0:
        sys.exit(f"mutation: the tree does not configure:\n{out}")
    find_source_mutants(collector, os.path.join(reference, "compile_commands.json"))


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
            if name in ("if", "elseif", "while") and args.strip():
                condition_mutants(collector, path, body, args, name)
            if name not in CMAKE_STRUCTURE:
                collector.add(path, start, end, "", f"command {name}() removed")
                argument_mutants(collector, path, body, args, name)


def cmake_code(text):
    """A CMake file without its comments and quoted texts: what it names there it reads (a
    message or an option's description that names a script does not)."""
    return re.sub(r'#[^\n]*|"(?:\\.|[^"\\])*"', " ", text)


def cmake_arguments(args):
    """(start, end) of each top-level argument of a command: quoted, bracketed or plain."""
    found = []
    for m in re.finditer(r'"(?:\\.|[^"\\])*"|#[^\n]*|\((?:[^()]|\([^()]*\))*\)|[^\s()#"]+', args):
        if not m.group(0).startswith("#"):
            found.append((m.start(), m.end()))
    return found


def argument_mutants(collector, path, body, args, name):
    """Each argument after the first (which names what the command is about) left out."""
    if name not in ARGUMENT_COMMANDS:
        return  # wording, lists for messages, and an option's default has its own mutant
    for a_start, a_end in cmake_arguments(args)[1:]:
        word = args[a_start:a_end]
        if re.fullmatch(r"[A-Z_]+", word) or (word.startswith('"') and " " in word):
            continue  # a keyword (leaving it out gives its values to another), or a text
        collector.add(path, body + a_start, body + a_end, "",
                      f"argument {' '.join(word.split())[:60]} of {name}() left out")


def condition_mutants(collector, path, body, args, name):
    """An if()/elseif()/while() condition negated, its AND and OR swapped, a NOT dropped."""
    collector.add(path, body, body + len(args), f"NOT ({args.strip()})",
                  f"{name}() condition {' '.join(args.split())[:60]} negated")
    for m in re.finditer(r"\b(AND|OR)\b", args):
        new = "OR" if m.group(1) == "AND" else "AND"
        collector.add(path, body + m.start(), body + m.end(), new,
                      f"{name}() condition's {m.group(1)} -> {new}")
    for m in re.finditer(r"\bNOT\s+", args):
        collector.add(path, body + m.start(), body + m.end(), "", f"{name}() condition's NOT dropped")


# ---------------------------------------------------------------- scripts, packaging and data

SHELL_STRUCTURE = re.compile(r"(then|else|fi|do|done|esac|\{|\}|;;|\)|[a-z|*\"' -]*\)|elif\b.*|if\b.*|while\b.*|"
                             r"until\b.*|for\b.*|case\b.*|[A-Za-z_][A-Za-z0-9_]*\(\)\s*\{?|EOF|exit\b.*)")
RELATION_FIELDS = ("Depends", "Build-Depends", "Pre-Depends", "Recommends", "Suggests",
                   "Restrictions")
# A field's value and what a slip makes it; a field not named here gets a letter more.
FIELD_CHANGES = {"Architecture": {"any": "all", "all": "any"}, "Priority": {"optional": "extra"},
                 "Section": {"graphics": "utils"}, "Rules-Requires-Root": {"no": "binary-targets"},
                 "Type": {"Application": "Link"}}
FIELDS_LEFT = {"Description", "Maintainer", "Comment", "GenericName", "Keywords", "Standards-Version"}


def is_shell(path, text):
    first = text.split("\n", 1)[0]
    return path.endswith(".sh") or (first.startswith("#!") and re.search(r"\b(ba|da)?sh\b", first))


def shell_lines(text):
    """(start, end, line) of each line of a shell script that holds a whole command: not a
    comment, not inside a here-document, not continued from or onto another line, with its
    quotes and brackets closed, and not a word of the script's structure (then, fi, done...)."""
    found, offset, heredoc, continued = [], 0, None, False
    for line in text.split("\n"):
        start, offset = offset, offset + len(line) + 1
        body = line.strip()
        if heredoc is not None:
            if body == heredoc:
                heredoc = None
            continue
        here = re.search(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", line)
        was_continued, continued = continued, line.endswith("\\")
        if here:
            heredoc = here.group(1)
        if was_continued or continued or here or not body or body.startswith("#"):
            continue
        if SHELL_STRUCTURE.fullmatch(body) or body.startswith(("set ", "local ", "return")):
            continue
        if body.count('"') % 2 or body.count("'") % 2 or \
                body.count("(") != body.count(")") or body.count("{") != body.count("}") or \
                body.endswith(("&&", "||", "|", "then", "do", "{", "(")):
            continue
        indent = len(line) - len(line.lstrip())
        found.append((start + indent, start + len(line), body))
    return found


def top_level_splits(body, separators=("&&", "||", ";")):
    """Offsets of the list operators of a command line that lie outside quotes and brackets."""
    found, depth, quote, i = [], 0, None, 0
    while i < len(body):
        c = body[i]
        if quote:
            if c == "\\" and quote == '"':
                i += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            for sep in separators:
                if body.startswith(sep, i) and not (sep == ";" and body.startswith(";;", i)):
                    found.append((i, i + len(sep), sep))
                    i += len(sep) - 1
                    break
        i += 1
    return found


def shell_mutants(collector, path, text):
    strict = bool(re.search(r"^\s*set -[a-z]*e", text, re.M))
    lines = shell_lines(text)
    for n, (start, end, body) in enumerate(lines):
        collector.add(path, start, end, ":", f"line {' '.join(body.split())[:60]} deleted")
        splits = top_level_splits(body)
        pieces, at = [], 0
        for s_start, s_end, sep in splits:
            pieces.append((at, s_start))
            at = s_end
        pieces.append((at, len(body)))
        if len(pieces) > 1:  # one command of a list deleted, with the operator beside it
            for k, (p_start, p_end) in enumerate(pieces):
                cut_from = p_start if k else 0
                cut_to = pieces[k + 1][0] if k + 1 < len(pieces) else p_end
                if k + 1 == len(pieces):
                    cut_from = splits[k - 1][0]
                kept = (body[:cut_from] + body[cut_to:]).strip()
                if kept:
                    collector.add(path, start, end, kept,
                                  f"command {body[p_start:p_end].strip()[:50]} deleted")
        for m in re.finditer(r'\s*"\$@"', body):
            collector.add(path, start + m.start(), start + m.end(), "", f'"$@" dropped from {body[:50]}')
        cd = re.match(r"(\(?)cd\s+(\S+)\s*&&\s*(.*?)(\)?)$", body)
        if cd and cd.group(3):  # (cd DIR && CMD): CMD where it was, then the cd
            collector.add(path, start, end, f"{cd.group(1)}{cd.group(3)} && cd {cd.group(2)}{cd.group(4)}",
                          f"cd {cd.group(2)} moved after {cd.group(3)[:40]}")
        elif re.match(r"cd\s", body) and n + 1 < len(lines):
            n_start, n_end, n_body = lines[n + 1]
            between = text[end:n_start]
            collector.add(path, start, n_end, n_body + between + body,
                          f"{body[:40]} moved after {n_body[:40]}")
        if strict and "||" not in body and not body.startswith(("exec ", "exit", "trap ", "cd ")):
            collector.add(path, end, end, " || true", f"status of {body[:50]} ignored (|| true)")
    for m in re.finditer(r"^\s*set -([a-z]*)e([a-z]*)", text, re.M):
        flags = m.group(1) + m.group(2)
        start = m.start() + m.group(0).index("set")
        collector.add(path, start, m.end(), f"set -{flags}" if flags else ":",
                      "set -e removed")


def relation_items(value_start, value):
    """(start, end) of each comma-separated item of a relation field, its comma with it."""
    found = []
    for m in re.finditer(r"[^,]+(,|$)", value):
        item = m.group(0)
        if item.strip(" ,\n\t") and not item.lstrip().startswith("#"):
            found.append((value_start + m.start(), value_start + m.end(), item.strip(" ,\n\t")))
    return found


def control_fields(text):
    """(name, value start, value end) of each field of a Debian control file, continuation
    lines and their comments included in the value."""
    found = []
    for m in re.finditer(r"^([A-Za-z][A-Za-z0-9-]*):[ \t]*", text, re.M):
        end = m.end()
        while True:
            nl = text.find("\n", end)
            if nl < 0:
                end = len(text)
                break
            following = text[nl + 1:nl + 2]
            if following in (" ", "\t", "#") and text[nl + 1:nl + 2] != "":
                end = text.find("\n", nl + 1)
                end = len(text) if end < 0 else end
                continue
            end = nl
            break
        found.append((m.group(1), m.end(), end))
    return found


def control_mutants(collector, path, text):
    for name, start, end in control_fields(text):
        value = text[start:end]
        if name in RELATION_FIELDS:
            for lines_value in [value]:
                items = []
                for line_m in re.finditer(r"[^\n]*", lines_value):
                    line = line_m.group(0)
                    if line.lstrip().startswith("#"):
                        continue
                    items += relation_items(start + line_m.start(), line)
                for i_start, i_end, item in items:
                    collector.add(path, i_start, i_end, "", f"{name}: relation {item[:50]} dropped")
        elif name not in FIELDS_LEFT and "\n" not in value.strip():
            field_change(collector, path, name, start, start + len(value.rstrip()), value.strip())


def field_change(collector, path, name, start, end, value):
    new = FIELD_CHANGES.get(name, {}).get(value)
    colour = re.fullmatch(r"#([0-9a-fA-F]{6})", value)
    if new is None and colour:  # the colour's green made half as strong, or double
        green = int(colour.group(1)[2:4], 16)
        green = green // 2 if green >= 0x80 else min(0xff, green * 2 + 0x40)
        new = f"#{colour.group(1)[:2]}{green:02x}{colour.group(1)[4:]}"
    if new is None:
        number = re.search(r"[0-9]+(?=[^0-9]*$)", value)
        if number and name not in ("Exec", "Icon", "Name"):
            new = value[:number.start()] + str(int(number.group(0)) + 1) + value[number.end():]
        else:
            new = value + "x"
    collector.add(path, start, end, new, f"field {name}'s value {value[:40]} -> {new[:40]}")


def desktop_mutants(collector, path, text):
    offset = 0
    for line in text.split("\n"):
        start, offset = offset, offset + len(line) + 1
        m = re.fullmatch(r"([A-Za-z][A-Za-z0-9-]*)=(.*)", line)
        if not m:
            continue
        v_start = start + m.start(2)
        if m.group(2) in ("true", "false"):
            new = "false" if m.group(2) == "true" else "true"
            collector.add(path, v_start, start + len(line), new,
                          f"boolean key {m.group(1)} {m.group(2)} -> {new}")
        elif m.group(1) not in FIELDS_LEFT:
            field_change(collector, path, m.group(1), v_start, start + len(line), m.group(2))
        collector.add(path, start, offset if offset <= len(text) else len(text), "",
                      f"line {line[:50]} deleted")


def xml_mutants(collector, path, text):
    """An attribute's value or a short element text changed (a metainfo's release, an icon's
    colour or size)."""
    declaration = re.match(r"<\?xml[^>]*>", text)
    for m in re.finditer(r'\s([A-Za-z:-]+)="([^"]*)"', text):
        if (declaration and m.start() < declaration.end()) or m.group(1).startswith("xmlns"):
            continue  # the file's own form, not its data
        field_change(collector, path, m.group(1), m.start(2), m.end(2), m.group(2))
    for m in re.finditer(r"<([A-Za-z_]+)(?:\s[^>]*)?>([^<\n]{1,60})</\1>", text):
        field_change(collector, path, m.group(1), m.start(2), m.end(2), m.group(2))


def find_text_mutants(collector, paths):
    """Mutants of the shell scripts, the package's files and the data files."""
    for path in paths:
        text = collector.source(path).decode("utf-8", "replace")
        name = os.path.basename(path)
        if is_shell(path, text):
            shell_mutants(collector, path, text)
        elif name == "control" and path.startswith("debian/"):
            control_mutants(collector, path, text)
        elif name.endswith(".desktop"):
            desktop_mutants(collector, path, text)
        elif name.endswith((".xml", ".svg")):
            xml_mutants(collector, path, text)
        elif name == "changelog" and path.startswith("debian/"):
            m = re.match(r"\S+ \(([^)]*)\)", text)
            if m:
                field_change(collector, path, "version", m.start(1), m.end(1), m.group(1))
        elif name == "rules" and path.startswith("debian/"):
            offset = 0
            for line in text.split("\n"):
                start, offset = offset, offset + len(line) + 1
                if line.startswith("\t") and not line.rstrip().endswith("\\") and line.strip():
                    collector.add(path, start + 1, start + len(line), ":",
                                  f"recipe line {line.strip()[:50]} deleted")
        elif path.startswith("debian/") and len(text.splitlines()) <= 3 and name != "copyright":
            for m in re.finditer(r"^.+$", text, re.M):
                collector.add(path, m.start(), m.end(), "", f"line {m.group(0)[:50]} deleted")


def text_files(files):
    """The tracked scripts, package files and data files, the tool's own and the probe left out."""
    return sorted(f for f in files if f.startswith(("scripts/", "cmake/", "debian/", "data/")) and
                  f not in build_files(files) and not f.endswith((".py", ".cpp")) and
                  f != "tools/mutation/mutation.sh")


def mentions(text, path):
    """Whether text names the tracked file path: by its path from the root, or by its own
    name where that is distinctive (run.sh, org.example.polyedit.desktop; not control)."""
    name = os.path.basename(path)
    needles = [path] + ([name] if re.search(r"[._-]", name) and len(name) >= 6 else [])
    return any(re.search(r"(?<![\w.-])" + re.escape(n) + r"(?![\w-])", text) for n in needles)


def text_reach(build, tree, paths):
    """{path: tests that may see a change of it}: a test reaches a file its command names,
    or that a script or file it reaches names (to three steps). The package's files are
    reached by every test that builds or checks the package, the data files also by the
    install tests."""
    status, out = run(["ctest", "--test-dir", build, "--show-only=json-v1"])
    if status != 0:
        raise RuntimeError("ctest cannot read the tree")
    contents = {}

    def content(file):
        if file not in contents:
            try:
                with open(file, "rb") as f:
                    data = f.read(1 << 20)
                contents[file] = "" if b"\0" in data else data.decode("utf-8", "replace")
            except OSError:
                contents[file] = ""
        return contents[file]
    reach = {p: set() for p in paths}
    tracked = [os.path.relpath(os.path.join(d, n), tree) for d, _, names in os.walk(tree)
               for n in names if not os.path.relpath(d, tree).startswith(("build", ".git"))]
    for t in json.loads(out).get("tests", []):
        labels = next((p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"), [])
        seen, text = set(), ""
        frontier = [a for a in t.get("command") or [] if os.path.isfile(a)]
        for _ in range(3):
            step = []
            for f in frontier:
                if f in seen:
                    continue
                seen.add(f)
                body = content(f)
                text += "\n" + body
                step += [os.path.join(tree, x) for x in tracked
                         if x.startswith(("tests/", "scripts/", "cmake/", "debian/")) and
                         mentions(body, x)]
            frontier = step
        command = " ".join(t.get("command") or [])
        for p in paths:
            if os.path.join(tree, p) in seen or mentions(command, p) or mentions(text, p) or \
                    (p.startswith("debian/") and re.search(r"debian/|dpkg-|autopkgtest", text)) or \
                    (p.startswith("data/") and "install" in labels):
                reach[p].add(t["name"])
    return reach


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


def planted_mutant(collector, wanted):
    """FILE:LINE:OLD=>NEW, a fault of one's own: the first OLD on that line becomes NEW."""
    m = re.fullmatch(r"([^:]+):(\d+):(.+?)=>(.*)", wanted)
    if not m:
        sys.exit(f"mutation: --plant wants FILE:LINE:OLD=>NEW, not {wanted}")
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
    def __init__(self, name, targets, tests, sanitized=False, benchmark=False):
        self.name = name
        self.targets = targets  # build targets it needs; [] for all
        self.tests = tests  # names of its ctest tests
        self.sanitized = sanitized  # runs in the worker's sanitizer tree
        self.benchmark = benchmark  # smoke runs of benchmarks: not tests, a kill there is apart


def stages_of(build):
    """The stages, from the tests ctest knows in a built tree: unit (the model suite, once
    more as an ordinary user), fault, gl, e2e for the rest of the normal suite but the
    benchmarks' smoke runs and the install step's own test (which no mutant reaches), the
    sanitizer tree's suites, and last the benchmarks' smoke runs."""
    status, out = run(["ctest", "--test-dir", build, "--show-only=json-v1"])
    if status != 0:
        return None
    groups = {"unit": [], "fault": [], "gl": [], "e2e": [], "bench": []}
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
        if "bench" in labels:
            groups["bench"].append(t["name"])
        elif command == "model_tests" or "user" in labels:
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
                   if n not in user_tests], sanitized=True),
            Stage("bench", [], groups["bench"], benchmark=True)]


def ctest_regex(names):
    escape = lambda s: re.sub(r"([\^$.\[\]*+?()|\\])", r"\\\1", s)
    return "^(" + "|".join(escape(n) for n in names) + ")$"


def test_times(out):
    """{name: seconds} of every test ctest reports as it ran ("Test #N: name ....   Passed
    0.05 sec"), whatever its outcome."""
    return {name: float(seconds) for name, seconds in
            re.findall(r"Test +#\d+: (.+?) \.*\s*\**[A-Za-z][A-Za-z ]*?\s+([0-9.]+) sec", out)}


def limits_from(times):
    """Each test's time limit for a mutant, from the baseline's times."""
    return {name: max(TEST_FLOOR, LIMIT_FACTOR * t) for name, t in times.items()}


def stage_limit(baseline_seconds):
    return STAGE_FLOOR + LIMIT_FACTOR * baseline_seconds


def cmake_bracket(text):
    """text as a CMake bracket argument, which takes it as it is."""
    eq = "="
    while f"]{eq}]" in text:
        eq += "="
    return f"[{eq}[{text}]{eq}]"


def write_timeouts(tree, limits):
    """Gives each test of the tree its limit: a file of set_tests_properties(... TIMEOUT) that
    each CTestTestfile.cmake includes last, over the test's own TIMEOUT (ctest's --timeout
    sets only the tests that have none). A test of another folder is not there: ctest passes
    over it."""
    text = "".join(f"set_tests_properties({cmake_bracket(n)} PROPERTIES TIMEOUT {limit:.1f})\n"
                   for n, limit in sorted(limits.items()))
    for folder, _, names in os.walk(tree):
        if "CTestTestfile.cmake" not in names:
            continue
        own = os.path.join(folder, TIMEOUTS_FILE)
        with open(own, "w") as f:
            f.write(text)
        testfile = os.path.join(folder, "CTestTestfile.cmake")
        line = f'include({cmake_bracket(own)} OPTIONAL)\n'
        with open(testfile) as f:
            written = f.read()
        if line not in written:  # a configure writes the file anew
            with open(testfile, "a") as f:
                f.write(("" if written.endswith("\n") else "\n") + line)


def failed_tests(out):
    """The tests ctest names as failed: "N - name (Failed)" in the closing list, or "Test #N:
    name ...***Failed" as it ran; a skip is not a failure. A parametrised test's name goes on
    with "  # GetParam() = ..."."""
    found = {}
    for name, why in re.findall(r"^\s*\d+ - (.+?) \((\w[^)]*)\)$", out, re.M) + \
            re.findall(r"Test +#\d+: (.+?) ?\.*\*+([A-Za-z][A-Za-z ]*?)\s+[0-9.]+ sec", out):
        if why.strip() not in ("Passed", "Skipped", "Disabled"):
            found.setdefault(name.split("  # ")[0], why.strip())
    return found


def werror_only(output):
    """Whether every compiler error in a build's output is a warning made an error."""
    errors = [line for line in output.splitlines() if re.search(r"\berror:", line)]
    return bool(errors) and all("-Werror" in line for line in errors)


class Result:
    def __init__(self, mutant, verdict, stage="", detail="", passed=(), seconds=0.0):
        self.mutant = mutant
        # killed; survived; dropped (does not build); bench (a kill seen only by a
        # benchmark's smoke run); unconfirmed (its failing test also fails unmutated); error
        # (the tool itself failed on it, twice: the message says how)
        self.verdict = verdict
        self.stage = stage
        self.detail = detail
        self.passed = list(passed)
        self.seconds = seconds
        self.compare = None  # the differential check's findings, for a survivor

    def line(self):
        m = self.mutant
        text = f"{self.verdict:8} {m.where()}: {m.description}"
        if self.verdict in ("killed", "bench", "unconfirmed"):
            text += f" (by {self.stage}: {self.detail})"
        elif self.verdict == "survived":
            text += f" (passed: {', '.join(self.passed)}{'; ' + self.detail if self.detail else ''})"
        elif self.verdict in ("dropped", "error"):
            text += f" ({self.detail})"
        return text


class Worker:
    def __init__(self, number, files, jobs_per_build, work):
        self.number = number
        self.work = work
        self.dir = os.path.join(work, f"worker-{number}")
        self.tree = os.path.join(self.dir, "tree")
        self.files = files
        self.jobs = str(jobs_per_build)
        self.xvfb = None
        self.env = dict(os.environ)
        self.stages = None
        self.ready = set()  # the build trees configured so far
        self.main_report = None  # the differential check's report on the unmutated program
        self.main_binary = None
        self.limits = {}  # {stage: {test: time limit}}, from the baseline's times here
        self.stage_seconds = {}  # each stage's wall time in the baseline here
        self.selection = None  # the coverage map's choice of tests; None: every test runs
        self.text_paths = []  # the run's scripts and data files, to find the tests that reach them
        self.reach = {}  # {path: the tests that reach it}

    def build_dir(self, sanitized, werror):
        return os.path.join(self.dir, ("build-sanitize" if sanitized else "build") +
                            ("" if werror else "-nowerror"))

    def start(self):
        """Copies the tree, starts its Xvfb, builds the unmutated tree and runs every stage
        on it: a kill is confirmed against this worker's own baseline."""
        self.copy_tree()
        self.start_xvfb()
        build = self.tree_for(False, True)
        status, out = run(["cmake", "--build", build, "-j", self.jobs], env=self.env)
        if status != 0:
            raise RuntimeError(f"worker {self.number}: the unmutated tree does not build:\n{out[-3000:]}")
        self.stages = stages_of(build)
        baseline = list(self.stages)
        if self.text_paths:  # the tests that reach the scripts and data files, timed too
            self.reach = text_reach(build, self.tree, self.text_paths)
            timed = {t for st in self.stages for t in st.tests}
            reached = sorted({t for tests in self.reach.values() for t in tests} - timed)
            baseline.append(Stage("text", [], reached))
        began = time.time()
        verdict = self.run_stages(True, baseline)
        if self.text_paths:
            self.limits["text"] = {n: v for st in self.limits.values() for n, v in st.items()}
        if verdict[0] != "survived":
            raise RuntimeError(f"worker {self.number}: the unmutated tree fails its {verdict[1]} "
                               f"stage ({verdict[2]}); fix that first")
        log(f"worker {self.number}: the unmutated tree passes every stage in "
            f"{time.time() - began:.0f} s (" +
            ", ".join(f"{n} {t:.0f} s" for n, t in self.stage_seconds.items()) + ")")

    def compare(self, mutant, probe):
        """The differential check of a survivor against this worker's unmutated program. A
        check that cannot finish raises: the mutant is then an error, not a survivor unchecked."""
        if self.main_report is None:
            status, out = self.build_targets(self.tree_for(False, False), ["polyedit"])
            if status != 0:
                raise RuntimeError(f"main's program does not build here: {first_error(out)}")
            self.main_binary = os.path.join(self.dir, "polyedit-main")
            shutil.copy2(os.path.join(self.tree_for(False, False), "polyedit"), self.main_binary)
            self.main_report = probe_report(probe, self.main_binary,
                                            os.path.join(self.dir, "compare"))
        binary = self.mutant_program(mutant)
        if binary is None:
            return ["the mutant's program does not build without -Werror"]
        return compare_programs(probe, self.main_binary, binary,
                                os.path.join(self.dir, "compare"), self.main_report)

    def recover(self, mutant):
        """After an error: the mutant's file unmutated again, and the worker's server running."""
        shutil.copy2(os.path.join(ROOT, mutant.path), os.path.join(self.tree, mutant.path))
        if self.xvfb is not None and self.xvfb.poll() is not None:
            self.xvfb = None
            self.start_xvfb()

    def copy_tree(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        for f in self.files:
            target = os.path.join(self.tree, f)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, f), target)
        os.chmod(self.dir, 0o755)  # the ordinary user's test runs the built binaries

    def mutant_program(self, mutant):
        """The mutant's program, built without -Werror as a user's plain build is, and copied
        out; None if it does not build. The tree is left unmutated."""
        path = os.path.join(self.tree, mutant.path)
        with open(path, "rb") as f:
            kept = f.read()
        with open(path, "wb") as f:
            f.write(mutant.mutated)
        target = os.path.join(self.dir, "polyedit-mutant")
        try:
            if mutant.is_build_file():
                build = os.path.join(self.dir, "build-compare")
                shutil.rmtree(build, ignore_errors=True)
                ok, _ = self.configure(build, werror=False)
                if not ok:
                    return None
            else:
                build = self.tree_for(False, False)
            status, _ = self.build_targets(build, ["polyedit"])
            if status != 0:
                return None
            shutil.copy2(os.path.join(build, "polyedit"), target)
            return target
        finally:
            with open(path, "wb") as f:
                f.write(kept)

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        with LIVE_LOCK:
            self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), *XVFB_ARGS],
                                         pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, start_new_session=True)
            LIVE.add(self.xvfb.pid)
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
            end_group(self.xvfb.pid)
            with LIVE_LOCK:
                LIVE.discard(self.xvfb.pid)
                self.xvfb.wait()
            self.xvfb = None

    def configure(self, build, sanitized=False, werror=True):
        cmd = ["cmake", "-S", self.tree, "-B", build, *CONFIGURE_FLAGS]
        if not werror:
            cmd.append("-DPOLYEDIT_WERROR=OFF")  # as a user's plain build has it
        env = self.env
        if sanitized:  # as tools/sanitize-build.sh builds it, without the fuzzer
            cmd.append("-DPOLYEDIT_SANITIZE=ON")
            env = dict(self.env, CC="clang", CXX="clang++")
        if shutil.which("ccache"):
            cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        status, out = run(cmd, env=env)
        return status == 0, out

    def tree_for(self, sanitized, werror):
        """One of the worker's four build trees (normal or sanitized, with or without
        -Werror), configured the first time it is needed."""
        build = self.build_dir(sanitized, werror)
        if build not in self.ready:
            ok, out = self.configure(build, sanitized, werror)
            if not ok:
                raise RuntimeError(f"worker {self.number}: {build} does not configure:\n{out[-2000:]}")
            self.ready.add(build)
        return build

    def sanitizer_env(self):
        """The sanitizers' settings of scripts/test.sh."""
        supp = os.path.join(self.tree, "tests", "sanitizers", "lsan.supp")
        return dict(self.env, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0",
                    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1",
                    LSAN_OPTIONS=f"suppressions={supp}:print_suppressions=0")

    def ctest(self, tree, names, env, stage=None):
        """Runs the tests of names; each within its limit, the whole within its stage's."""
        write_timeouts(tree, self.limits.get(stage.name, {}) if stage else {})
        cmd = ["ctest", "--test-dir", tree, "--timeout", str(TEST_TIMEOUT), "-j", self.jobs,
               "-R", ctest_regex(names)]
        limit = STAGE_TIMEOUT
        if stage is not None and stage.name == "text" and "text" in self.limits:
            limit = STAGE_FLOOR + sum(self.limits["text"].get(n, TEST_TIMEOUT) for n in names)
        elif stage is not None and stage.name in self.stage_seconds:
            limit = stage_limit(self.stage_seconds[stage.name])
        return run(cmd, env=env, timeout=limit)

    def build_targets(self, tree, targets):
        cmd = ["cmake", "--build", tree, "-j", self.jobs]
        for t in targets:
            cmd += ["--target", t]
        return run(cmd, env=self.env, timeout=STAGE_TIMEOUT)

    def run_stages(self, werror, stages, build=None, confirm=None, keep=None):
        """Runs the stages in order: ("dropped"|"killed"|"bench"|"unconfirmed"|"survived"|
        "werror", stage, detail, passed stages). `build` is a build-file mutant's own tree,
        built already (its sanitizer stage is left out). `confirm(stage, tree, names)` says
        whether failing tests pass on the unmutated tree; None: this is the baseline, where
        any failure is the tree's own. `keep(test)` says whether a test may see the mutant
        (the coverage map's choice); None: all may."""
        passed, seen_by_bench = [], None
        for stage in stages:
            if keep is not None:
                stage = Stage(stage.name, stage.targets, [t for t in stage.tests if keep(t)],
                              stage.sanitized, stage.benchmark)
            if not stage.tests:
                continue  # no test ran here: nothing was seen
            if build is not None and stage.sanitized:
                continue  # a build file's mutant: the normal tree has shown it
            tree = build or self.tree_for(stage.sanitized, werror)
            env = self.sanitizer_env() if stage.sanitized else self.env
            if build is None:
                status, out = self.build_targets(tree, stage.targets)
                if status != 0:
                    if werror and werror_only(out):
                        return "werror", stage.name, first_error(out), passed
                    return "dropped", stage.name, (
                        f"does not build in the {stage.name} stage"
                        f"{' (clang)' if stage.sanitized else ''}: {first_error(out)}"), passed
            began = time.time()
            status, out = self.ctest(tree, stage.tests, env, None if confirm is None else stage)
            if confirm is None:  # the baseline: what each test and the stage may take from now on
                self.stage_seconds[stage.name] = time.time() - began
                self.limits[stage.name] = limits_from(test_times(out))
            failed = failed_tests(out)
            if status is None:
                failed = failed or {"(the stage)": f"timed out after {time.time() - began:.0f} s"}
            elif status != 0 and not failed:
                failed = {"(ctest)": f"status {status}"}
            if not failed:
                passed.append(stage.name)
                continue
            # ctest's own names: a parametrised test's goes on with its "  # GetParam() = ..."
            names = sorted({t for n in failed if not n.startswith("(") for t in stage.tests
                            if t == n or t.startswith(n + "  # ")})
            detail = "; ".join(f"{n} ({w})" for n, w in list(failed.items())[:3])
            if confirm is None:
                return "killed", stage.name, detail, passed
            # Once more on the mutant: a test that fails only now and then decides nothing. A
            # test that ran out of time, or a stage that did, is not run again: a few times
            # its baseline's time is a verdict, and a hang would cost as much again.
            timed_out = {n for n, why in failed.items() if why == "Timeout"}
            failed_again = False
            names = [t for t in names if t not in timed_out and t.split("  # ")[0] not in timed_out]
            if names:
                status2, out2 = self.ctest(tree, names, env, stage)
                if "No tests were found" in out2:
                    return "unconfirmed", stage.name, detail + "; could not run it again", passed
                again = [t for n in failed_tests(out2) for t in names
                         if t == n or t.startswith(n + "  # ")]
                if status2 is not None and status2 == 0 and not again and not timed_out:
                    passed.append(f"{stage.name} (failed once, passed again: {names[0]})")
                    continue
                names = again or ([] if timed_out else names)
                failed_again = bool(again)
            names += sorted(t for t in stage.tests if t in timed_out or t.split("  # ")[0] in timed_out)
            if not confirm(stage, tree, names):
                return "unconfirmed", stage.name, detail + "; fails on the unmutated tree too", passed
            if stage.benchmark:
                seen_by_bench = (stage.name, detail)
                continue
            how = "failed twice" if not timed_out else \
                "out of time, not run again" if not failed_again else "failed twice or out of time"
            if "(the stage)" in failed:
                how = "the stage out of time, not run again"
            return "killed", stage.name, f"{detail}, {how}, passes unmutated", passed
        if seen_by_bench:
            return ("bench", seen_by_bench[0], seen_by_bench[1] + ", seen only by a benchmark",
                    passed)
        return "survived", "", "", passed

    def passes_unmutated(self, mutant, kept, stage, tree, names):
        """Whether the tests that failed pass on this worker's unmutated tree: the original
        file is put back and the stage's targets built again, then the mutant's file returns."""
        if not names:
            return True  # a timeout or a status with no test named: the baseline passed them all
        path = os.path.join(self.tree, mutant.path)
        if mutant.is_build_file():  # the worker's own tree, of the unmutated build files
            tree = self.build_dir(stage.sanitized, True)
        with open(path, "wb") as f:
            f.write(kept)  # also for tests that read the source tree (the install checks)
        try:
            status, _ = self.build_targets(tree, [] if mutant.is_build_file() else stage.targets)
            if status != 0:
                return False
            status, out = self.ctest(tree, names, self.sanitizer_env() if stage.sanitized else self.env,
                                     stage)
            return status == 0 and not failed_tests(out) and "No tests were found" not in out
        finally:  # a later stage builds its targets from it again
            with open(path, "wb") as f:
                f.write(mutant.mutated)

    def test(self, mutant):
        began = time.time()
        original = os.path.join(self.tree, mutant.path)
        with open(original, "rb") as f:
            kept = f.read()
        with open(original, "wb") as f:
            f.write(mutant.mutated)

        def confirm(stage, tree, names):
            return self.passes_unmutated(mutant, kept, stage, tree, names)
        chosen = None if self.selection is None else self.selection.tests_for(mutant)
        keep = None if chosen is None else (lambda name: self.selection.runs(name, chosen))
        try:
            if mutant.is_build_file():
                verdict = self.test_build_file(confirm)
            elif mutant.is_text():
                verdict = self.test_text(mutant, confirm)
            else:
                verdict = self.test_source(confirm, keep)
        finally:
            with open(original, "wb") as f:
                f.write(kept)
        return Result(mutant, *verdict, seconds=time.time() - began)

    def test_source(self, confirm, keep=None):
        werror = True
        while True:
            status, out = self.build_targets(self.tree_for(False, werror), ["polyedit"])
            if status == 0:
                verdict = self.run_stages(werror, self.stages, confirm=confirm, keep=keep)
                if verdict[0] != "werror":
                    break
                out = verdict[2]
            elif werror and werror_only(out):
                out = first_error(out)
            else:
                return "dropped", "", "does not compile (gcc): " + first_error(out), []
            if not werror:
                return "dropped", "", "does not compile: " + out, []
            note = f"only -Werror rejects it ({out}); built without it"
            werror = False
        kind, stage, detail, passed = verdict
        if not werror:
            detail = f"{detail}; {note}" if detail else note
        if keep is not None:
            every = [t for st in self.stages for t in st.tests]
            chose = f"{sum(1 for t in every if keep(t))} of {len(every)} tests chosen by the coverage map"
            detail = f"{detail}; {chose}" if detail else chose
        return kind, stage, detail, passed

    def test_text(self, mutant, confirm):
        """A script's, a package file's or a data file's mutant: the tests that reach the file,
        on the normal tree built again (a data file may be made into another at build time)."""
        tests = sorted(self.reach.get(mutant.path, ()))
        if not tests:
            return "survived", "", "no test reaches this file", []
        kind, stage, detail, passed = self.run_stages(True, [Stage("text", [], tests)], confirm=confirm)
        reached = f"{len(tests)} tests reach this file"
        return kind, stage, f"{detail}; {reached}" if detail else reached, passed

    def test_build_file(self, confirm):
        # A fresh tree: a cache written by the unmutated files would hide a changed default.
        build = os.path.join(self.dir, "build-files")
        note = ""
        try:
            for werror in (True, False):
                shutil.rmtree(build, ignore_errors=True)
                ok, out = self.configure(build, werror=werror)
                if not ok:
                    return "dropped", "", "does not configure: " + first_error(out), []
                status, out = run(["cmake", "--build", build, "-j", self.jobs], env=self.env,
                                  timeout=STAGE_TIMEOUT)
                if status == 0:
                    break
                if not (werror and werror_only(out)):
                    return "dropped", "", "does not build: " + first_error(out), []
                note = f"only -Werror rejects it ({first_error(out)}); built without it"
            stages = stages_of(build)
            if stages is None:
                return "dropped", "", "ctest cannot read its tree", []
            kind, stage, detail, passed = self.run_stages(True, stages, build=build,
                                                          confirm=confirm)
            counted = lambda s: sum(len(x.tests) for x in s if not x.sanitized)
            fewer = counted(self.stages) - counted(stages)
            if fewer > 0:
                detail = ((detail + "; ") if detail else "") + f"{fewer} fewer tests ran"
            if note:
                detail = ((detail + "; ") if detail else "") + note
            return kind, stage, detail, passed
        finally:
            shutil.rmtree(build, ignore_errors=True)


# ---------------------------------------------------------------- the coverage map

MAP_INPUTS = ("src/", "tests/", "bench/", "cmake/", "CMakeLists.txt", "CMakePresets.json")
MAP_VERSION = "1"  # of the map's own form: a new one is made when it changes
MAP_RUNNERS = 4  # tests run side by side while the map is made, each runner on its own Xvfb


def map_key(files):
    """A hash of what the map depends on: the sources, the tests and the build files."""
    digest = hashlib.sha256(MAP_VERSION.encode())
    for f in sorted(f for f in files if f.startswith(MAP_INPUTS)):
        digest.update(f.encode() + b"\0")
        with open(os.path.join(ROOT, f), "rb") as source:
            digest.update(hashlib.sha256(source.read()).digest())
    return digest.hexdigest()[:20]


def gcov_lines(gcda_files, tree, cwd):
    """{path in the tree: {line: count}} from gcov's JSON report on these count files."""
    found = {}
    for at in range(0, len(gcda_files), 50):
        status, out = run(["gcov", "--json-format", "--stdout", *gcda_files[at:at + 50]], cwd=cwd)
        for report in json_documents(out):
            compiled_in = report.get("current_working_directory", cwd)  # what "file" is relative to
            for f in report.get("files", []):
                path = os.path.relpath(os.path.realpath(os.path.join(compiled_in, f["file"])), tree)
                if not path.startswith("src" + os.sep):
                    continue
                lines = found.setdefault(path, {})
                for line in f.get("lines", []):
                    n = line["line_number"]
                    lines[n] = lines.get(n, 0) + line["count"]
    return found


def json_documents(text):
    """The JSON objects in text, one after another, whatever lies between them (gcov writes
    one for each count file, on one line, and its own words on files it could not read)."""
    decoder, at, found = json.JSONDecoder(), 0, []
    while True:
        at = text.find("{", at)
        if at < 0:
            return found
        try:
            value, end = decoder.raw_decode(text, at)
        except ValueError:
            at += 1
            continue
        found.append(value)
        at = end


def gcda_files(folder):
    return sorted(os.path.join(d, n) for d, _, names in os.walk(folder) for n in names
                  if n.endswith(".gcda"))


def make_coverage_map(folder, files):
    """Runs each test alone in a coverage build, its counts written apart (GCOV_PREFIX), and
    reads with gcov which lines of src/ it ran: {"tests": {name: {path: [lines]}},
    "executable": {path: [lines]}}. A test that ran no counted line (an install test, a
    script, a program ended by a signal) has none."""
    shutil.rmtree(folder, ignore_errors=True)
    tree, build = os.path.join(folder, "tree"), os.path.join(folder, "build")
    for f in files:
        target = os.path.join(tree, f)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(os.path.join(ROOT, f), target)
    os.chmod(folder, 0o755)
    env = dict(os.environ, CCACHE_DIR=os.environ.get("CCACHE_DIR", CCACHE),
               CCACHE_BASEDIR=folder, CCACHE_NOHASHDIR="1")
    cmd = ["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Debug", "-DBUILD_TESTING=ON",
           "-DPOLYEDIT_COVERAGE=ON"]
    if shutil.which("ccache"):
        cmd.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    for step in (cmd, ["cmake", "--build", build, "-j", str(MAP_RUNNERS)]):
        status, out = run(step, env=env, timeout=STAGE_TIMEOUT)
        if status != 0:
            raise RuntimeError(f"the coverage build failed:\n{out[-2000:]}")
    status, out = run(["ctest", "--test-dir", build, "--show-only=json-v1"])
    if status != 0:
        raise RuntimeError("ctest cannot read the coverage build")
    tests, alone = [], []
    for t in json.loads(out).get("tests", []):
        labels = next((p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"), [])
        # a test run as another user adds its counts to the tree's own: it runs alone, last
        (alone if "user" in labels else tests).append(t["name"])
    for gcda in gcda_files(build):
        os.remove(gcda)
    counts = os.path.join(folder, "counts")
    coverage, lock = {}, threading.Lock()
    todo = queue.Queue()
    for n, name in enumerate(tests):
        todo.put((n, name))

    def covered_by(name, gcda, cwd):
        lines = gcov_lines(gcda, tree, cwd)
        with lock:
            coverage[name] = lines

    def runner(number):
        xvfb, display = start_server()
        try:
            while True:
                try:
                    n, name = todo.get_nowait()
                except queue.Empty:
                    return
                own = os.path.join(counts, str(n))
                os.makedirs(own, mode=0o777)
                run(["ctest", "--test-dir", build, "--timeout", "600", "-R", ctest_regex([name])],
                    env=dict(env, DISPLAY=display, GCOV_PREFIX=own, GCOV_PREFIX_STRIP="0"),
                    timeout=STAGE_TIMEOUT)
                found = gcda_files(own)
                for gcda in found:  # gcov reads the notes beside the counts
                    notes = gcda[len(own):-len(".gcda")] + ".gcno"
                    if os.path.exists(notes) and not os.path.exists(gcda[:-5] + ".gcno"):
                        os.symlink(notes, gcda[:-5] + ".gcno")
                covered_by(name, found, own)
                shutil.rmtree(own, ignore_errors=True)
        finally:
            stop_server(xvfb)

    in_parallel(runner, range(MAP_RUNNERS))
    xvfb, display = start_server()
    try:
        for name in alone:
            run(["ctest", "--test-dir", build, "--timeout", "600", "-R", ctest_regex([name])],
                env=dict(env, DISPLAY=display), timeout=STAGE_TIMEOUT)
            found = gcda_files(build)
            covered_by(name, found, build)
            for gcda in found:
                os.remove(gcda)
    finally:
        stop_server(xvfb)
    executable = {}
    for lines in coverage.values():
        for path, counted in lines.items():
            executable.setdefault(path, set()).update(counted)
    return {"tests": {name: {path: sorted(n for n, c in lines.items() if c > 0)
                             for path, lines in by_path.items()}
                      for name, by_path in coverage.items()},
            "executable": {path: sorted(lines) for path, lines in executable.items()}}


def coverage_map(work, files):
    """The map for this tree, made once for each state of its sources, tests and build files."""
    path = os.path.join(work, f"coverage-map-{map_key(files)}.json")
    if os.path.exists(path):
        with open(path) as f:
            return Selection(json.load(f))
    began = time.time()
    log("making the coverage map: each test alone in a coverage build")
    made = make_coverage_map(os.path.join(work, "coverage"), files)
    shutil.rmtree(os.path.join(work, "coverage"), ignore_errors=True)
    for old in os.listdir(work):
        if old.startswith("coverage-map-"):
            os.remove(os.path.join(work, old))
    with open(path + ".new", "w") as f:
        json.dump(made, f)
    os.replace(path + ".new", path)
    selection = Selection(made)
    log(f"coverage map made in {time.time() - began:.0f} s: {len(made['tests'])} tests, "
        f"{len(selection.uncounted)} of them with no counted line")
    return selection


class Selection:
    """Which tests may see a mutant, from the coverage map."""

    def __init__(self, made):
        self.covering = {}  # (path, line): tests that ran it
        self.uncounted = set()  # tests that ran no counted line
        for name, by_path in made["tests"].items():
            if not any(by_path.values()):
                self.uncounted.add(name)
            for path, lines in by_path.items():
                for n in lines:
                    self.covering.setdefault((path, n), set()).add(name)
        self.executable = {path: set(lines) for path, lines in made["executable"].items()}
        self.known = set(made["tests"])

    def tests_for(self, mutant):
        """The tests to run on a mutant, or None for all. A source line that no count stands
        for (a declaration, a file no test ran) may be reached from anywhere: all. A line
        that some test ran: those tests. One that none ran: the tests without counts, which
        may reach it unseen. A test the map does not know runs always."""
        if mutant.is_build_file() or not mutant.path.startswith("src/"):
            return None
        lines = range(mutant.line, mutant.last_line + 1)
        counted = self.executable.get(mutant.path, set())
        if not any(n in counted for n in lines):
            return None
        chosen = set()
        for n in lines:
            chosen |= self.covering.get((mutant.path, n), set())
        return chosen or set(self.uncounted)

    def runs(self, name, chosen):
        return chosen is None or name in chosen or name not in self.known


def stop_server(xvfb):
    end_group(xvfb.pid)
    with LIVE_LOCK:
        LIVE.discard(xvfb.pid)
        xvfb.wait()


def start_server():
    """An Xvfb of our own, on the display it picks: (process, ":N")."""
    read_end, write_end = os.pipe()
    with LIVE_LOCK:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), *XVFB_ARGS],
                                pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        LIVE.add(xvfb.pid)
    os.close(write_end)
    with os.fdopen(read_end) as r:
        display = r.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


# ---------------------------------------------------------------- the differential check

HARNESS_DIR = os.path.join("tests", "e2e")
# A timing differs when one side is more than twice the other and further apart than this.
TIMING_FLOOR = {"cpu_ms": 100.0, "wakeups": 2000.0, "first_frame_ms": 500.0}


def build_probe(folder):
    """The probe program, built on the tests' end-to-end harness, once per run."""
    os.makedirs(folder, exist_ok=True)
    probe = os.path.join(folder, "compare_probe")
    with open(os.path.join(ROOT, "cmake", "xvfb_screen.sh")) as f:
        screen = re.search(r"^xvfb_screen=(\S+)", f.read(), re.M).group(1)
    # The harness's sources as its own build names them.
    with open(os.path.join(ROOT, HARNESS_DIR, "CMakeLists.txt")) as f:
        listed = re.search(r"add_library\(\s*e2e_harness\s+(?:STATIC\s+)?([^)]*)\)", f.read())
    if not listed:
        raise RuntimeError("tests/e2e/CMakeLists.txt names no e2e_harness library")
    sources = [os.path.normpath(os.path.join(ROOT, HARNESS_DIR, x)) for x in listed.group(1).split()]
    cmd = [os.environ.get("CXX", "g++"), "-std=c++17", "-O1", "-DPOLYEDIT_BINARY=\"polyedit\"",
           f"-DPOLYEDIT_XVFB_SCREEN=\"{screen}\"", "-I", os.path.join(ROOT, HARNESS_DIR),
           "-I", os.path.join(ROOT, "tests"), os.path.join(ROOT, "tools", "mutation", "compare_probe.cpp"),
           *sources,
           "-lX11", "-lXtst", "-lXdamage", "-lpng", "-lGL", "-o", probe]
    status, out = run(cmd)
    if status != 0:
        raise RuntimeError(f"the probe does not build:\n{out[-3000:]}")
    return probe


def probe_report(probe, binary, folder, part="all"):
    """The probe's report on one build: ({name: value}, {timing name: number}). The build is
    copied to a folder of this run's own, as "polyedit", and that folder is written the same
    way in every report: both programs have the same name, and a program still running from
    an earlier run cannot hold the path ("Text file busy")."""
    os.makedirs(folder, exist_ok=True)
    own = tempfile.mkdtemp(prefix="run-", dir=folder)
    try:
        program = os.path.join(own, "polyedit")
        shutil.copy2(binary, program)
        os.chmod(own, 0o755)
        status, out = run([probe, program, part], timeout=1800)
    finally:
        shutil.rmtree(own, ignore_errors=True)
    if status != 0:
        raise RuntimeError(f"the probe failed (status {status}):\n{out[-2000:]}")
    out = out.replace(own, "{program's folder}")
    values, timings = {}, {}
    for line in out.splitlines():
        name, tab, value = line.partition("\t")
        if not tab:
            continue  # the harness's own words on a program that ended, also in the values
        if name.startswith("~"):
            timings[name[1:]] = float(value)
        else:
            values[name] = value
    return values, timings


def timing_floor(name):
    return next((v for k, v in TIMING_FLOOR.items() if k in name), 100.0)


def timing_differences(main_t, mutant_t):
    found = {}
    for name in sorted(set(main_t) | set(mutant_t)):
        a, b = main_t.get(name), mutant_t.get(name)
        if a is None or b is None:
            found[name] = (a, b)
        elif abs(a - b) > timing_floor(name) and max(a, b) > 2 * min(a, b):
            found[name] = (a, b)
    return found


def compare_programs(probe, main_binary, mutant_binary, folder, main_report=None):
    """Every difference the battery shows between the two builds, as lines of text."""
    main_v, main_t = main_report or probe_report(probe, main_binary, folder)
    mutant_v, mutant_t = probe_report(probe, mutant_binary, folder)
    shorten = lambda v: "(none)" if v is None else (v if len(v) <= 160 else v[:157] + "...")
    differ = sorted(n for n in set(main_v) | set(mutant_v) if main_v.get(n) != mutant_v.get(n))
    if differ:  # both run again: a difference counts when each program repeats its own answer
        again_v, _ = probe_report(probe, main_binary, folder)
        again_mutant_v, _ = probe_report(probe, mutant_binary, folder)
        unsteady = [n for n in differ if again_v.get(n) != main_v.get(n) or
                    again_mutant_v.get(n) != mutant_v.get(n)]
        differ = [n for n in differ if n not in unsteady]
    lines = [f"{name}: main {shorten(main_v.get(name))} | mutant {shorten(mutant_v.get(name))}"
             for name in differ]
    timed = timing_differences(main_t, mutant_t)
    if timed:  # measured again, side by side, before it counts: the machine may be loaded
        _, again_a = probe_report(probe, main_binary, folder, "timing")
        _, again_b = probe_report(probe, mutant_binary, folder, "timing")
        again = timing_differences(again_a, again_b)
        for name, (a, b) in timed.items():
            if name in again and (a is None or b is None or
                                  (a < b) == (again[name][0] < again[name][1])):
                lines.append(f"{name} (timing, measured twice; a difference is more than twice "
                             f"and more than {timing_floor(name):.0f} apart): main {a} and "
                             f"{again[name][0]}, mutant {b} and {again[name][1]}")
    return lines


def find_mutant(wanted, work):
    """A mutant as --plant takes it (FILE:LINE:OLD=>NEW) or as a results file names it
    (FILE:LINE:COLUMN: DESCRIPTION, the verdict before it and the stages after it allowed)."""
    collector = Collector()
    if "=>" in wanted and not re.match(r"\s*(killed|survived|dropped|bench|unconfirmed)\s", wanted):
        planted_mutant(collector, wanted)
        return collector.mutants[0]
    m = re.fullmatch(r"\s*(?:(?:killed|survived|dropped|bench|unconfirmed)\s+)?([^:\s]+):(\d+):(\d+)"
                     r"(?::\s*(.*?))?(?:\s+\((?:passed|by)[^()]*(?:\([^()]*\)[^()]*)*\))?\s*", wanted)
    if not m:
        sys.exit(f"mutation: --compare wants FILE:LINE:OLD=>NEW or FILE:LINE:COLUMN[: DESCRIPTION], not {wanted}")
    path, where, description = m.group(1), f"{m.group(1)}:{m.group(2)}:{m.group(3)}", m.group(4)
    if path.startswith("src/"):
        find_tree_source_mutants(collector, work)
    else:
        find_build_file_mutants(collector, [path])
    found = [x for x in collector.mutants if x.where() == where and
             (description is None or x.description == " ".join(description.split()))]
    if len(found) != 1:
        candidates = [x for x in collector.mutants if x.where() == where]
        sys.exit(f"mutation: {len(found)} mutants match {wanted!r}; at {where} there are:\n" +
                 "\n".join(f"  {x.where()}: {x.description}" for x in candidates))
    return found[0]


def compare_command(wanted, work):
    """tools/mutation/mutation.sh --compare MUTANT: main's program and the mutant's side by side."""
    mutant = find_mutant(wanted, work)
    folder = os.path.join(work, "compare")
    worker = Worker(0, tracked_files(), 6, folder)
    worker.copy_tree()
    worker.env.setdefault("CCACHE_DIR", CCACHE)
    worker.env["CCACHE_BASEDIR"] = folder
    worker.env["CCACHE_NOHASHDIR"] = "1"
    log(f"comparing main's program with {mutant.where()}: {mutant.description}")
    probe = build_probe(folder)
    tree = worker.tree_for(False, False)
    status, out = worker.build_targets(tree, ["polyedit"])
    if status != 0:
        sys.exit(f"mutation: main's program does not build:\n{out[-3000:]}")
    main_binary = os.path.join(folder, "polyedit-main")
    shutil.copy2(os.path.join(tree, "polyedit"), main_binary)
    binary = worker.mutant_program(mutant)
    if binary is None:
        sys.exit("mutation: the mutant's program does not build")
    began = time.time()
    lines = compare_programs(probe, main_binary, binary, os.path.join(folder, "runs"))
    for line in lines:
        log("  " + line)
    log(f"{len(lines)} differences ({time.time() - began:.0f} s)" if lines else
        f"no difference ({time.time() - began:.0f} s)")
    return 0


def in_parallel(function, items):
    """function(item) for each item, side by side; the first error of any is raised here."""
    errors = []

    def call(item):
        try:
            function(item)
        except BaseException as error:
            errors.append(error)
    threads = [threading.Thread(target=call, args=(item,)) for item in items]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        raise errors[0]


def first_error(output):
    for line in output.splitlines():
        if "error" in line.lower():
            return line.strip()[:200]
    return output.strip().splitlines()[-1][:200] if output.strip() else "no output"


def build_files(files):
    """The program's own build files among the tracked ones: the tests' and the benchmarks'
    (which only change what is checked) and the packaging's are left out."""
    return sorted(f for f in files if (os.path.basename(f) == "CMakeLists.txt" or
                                       f.endswith(".cmake")) and
                  not f.startswith(("tests/", "bench/", "debian/", "examples/", "docs/")))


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
    parser.add_argument("--compare", metavar="MUTANT",
                        help="run main's program and this mutant's (FILE:LINE:OLD=>NEW, or "
                             "FILE:LINE:COLUMN: DESCRIPTION from a results file) through the "
                             "differential check, and print every difference")
    parser.add_argument("--no-compare", action="store_true",
                        help="do not run the differential check on each survivor")
    parser.add_argument("--work", default=WORK,
                        help="the folder of the workers' trees (default: build-mutation)")
    parser.add_argument("--output", help="where the results go (default: results.txt there)")
    parser.add_argument("--no-map", action="store_true",
                        help="run every test on every mutant, without the coverage map's choice")
    parser.add_argument("--resume", action="store_true",
                        help="finish a stopped run: keep its verdicts, run only the others")
    options = parser.parse_args()
    signal.signal(signal.SIGTERM, end_everything)
    signal.signal(signal.SIGINT, end_everything)

    work = os.path.abspath(options.work)
    options.output = options.output or os.path.join(work, "results.txt")
    options.journal = os.path.join(work, "verdicts.jsonl")
    os.makedirs(work, exist_ok=True)
    _, head = run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"])
    options.head = head.strip()
    if options.compare:
        return compare_command(options.compare, work)
    started = time.time()
    collector = Collector()
    files = tracked_files()
    texts = text_files(files)
    builds = [f for f in files if os.path.basename(f) == "CMakeLists.txt" or f.endswith(".cmake")]
    build_text = "\n".join(cmake_code(open(os.path.join(ROOT, f), encoding="utf-8",
                                            errors="replace").read()) for f in builds)
    BUILD_READ.update(f for f in texts if mentions(build_text, f))
    if options.plant:
        for wanted in options.plant:
            planted_mutant(collector, wanted)
    else:
        find_tree_source_mutants(collector, work)
        find_build_file_mutants(collector, build_files(files))
        find_text_mutants(collector, texts)
    mutants = collector.mutants
    if options.since:
        changed = changed_lines(options.since, ["src", "CMakeLists.txt", "cmake", "scripts",
                                                "debian", "data"])
        mutants = [m for m in mutants if m.path in changed and (
            changed[m.path] is None or
            changed[m.path] & set(range(m.line, m.last_line + 1)))]
    if options.only:
        mutants = [m for m in mutants if re.search(options.only, f"{m.where()}: {m.description}")]
    mutants.sort(key=lambda m: (m.is_build_file(), m.is_text(), m.path, m.start, m.description))
    if options.list:
        for m in mutants:
            log(f"{m.where()}: {m.description}")
        log(f"{len(mutants)} mutants")
        return 0
    if not mutants:
        log("no mutants: nothing changed there")
        return 0

    journal = Journal(options.journal)
    if options.resume:
        kept = journal.read(mutants)
        log(f"{len(kept)} verdicts kept from the stopped run in {options.journal}")
    else:
        kept = {}
        journal.start()
    results = list(kept.values())
    todo_list = [m for m in mutants if m.key() not in kept]
    if not todo_list:
        return report(results, options, journal.seconds(), options.jobs)
    jobs = max(1, min(options.jobs, len(todo_list)))
    log(f"{len(todo_list)} mutants to run, {jobs} workers, their trees in {work}")
    journal.session()
    todo = queue.Queue()
    for m in todo_list:
        todo.put(m)
    lock, failures = threading.Lock(), []
    workers = [Worker(n, files, 2, work) for n in range(jobs)]
    for w in workers:
        w.text_paths = sorted({m.path for m in todo_list if m.is_text()})
    probe = None if options.no_compare else build_probe(os.path.join(work, "probe"))

    def start(worker):
        try:
            worker.start()
        except Exception as error:  # a worker that cannot start leaves its share to the others
            failures.append(str(error))
            log(f"worker {worker.number} did not start: {error}")
            worker.stop()
            workers.remove(worker)

    def verdict(result):
        with lock:
            results.append(result)
            journal.write(result)
            log(f"[{len(results)}/{len(mutants)}] {result.line()} {result.seconds:.0f} s")

    selection = []

    def make_map(_):
        try:
            selection.append(coverage_map(work, files))
        except Exception as error:  # then every test runs on every mutant, as without a map
            log(f"no coverage map, every test runs: {error}")

    try:
        in_parallel(lambda job: job[0](job[1]),
                    [(start, w) for w in workers] +
                    ([] if options.no_map else [(make_map, None)]))
        for w in workers:
            w.selection = selection[0] if selection else None
        if not workers:
            sys.exit(f"mutation: no worker started: {failures}")
        log(f"{len(workers)} workers passed the unmutated tree's stages "
            f"({time.time() - started:.0f} s so far)")
        in_parallel(lambda w: work_through(w, todo, probe, verdict), workers)
    finally:
        for w in workers:
            w.stop()
            shutil.rmtree(w.dir, ignore_errors=True)  # hundreds of MB each; a run starts afresh
    if len(results) < len(mutants):
        sys.exit(f"mutation: only {len(results)} of {len(mutants)} mutants ran: {failures}; "
                 f"the verdicts are kept in {options.journal}: --resume runs the rest")
    return report(results, options, journal.seconds(), jobs)


def attempt(worker, mutant, probe):
    """The mutant's verdict, and for a survivor the differential check's findings."""
    result = worker.test(mutant)
    if result.verdict in ("survived", "bench", "unconfirmed") and probe and not mutant.is_text():
        result.compare = worker.compare(mutant, probe)
    return result


def work_through(worker, todo, probe, verdict, tries=2):
    """One worker's loop: a mutant whose run raises is tried once more, on a tree made
    unmutated again, then recorded as "error" with its message; the worker goes on."""
    while True:
        try:
            mutant = todo.get_nowait()
        except queue.Empty:
            return
        began = time.time()
        messages = []
        for _ in range(tries):
            try:
                result = attempt(worker, mutant, probe)
                break
            except Exception as error:  # whatever it is, it is this mutant's, not the run's
                messages.append(f"{type(error).__name__}: {error}")
                log(f"worker {worker.number}: {mutant.where()}: {messages[-1]}")
                try:
                    worker.recover(mutant)
                except Exception as again:
                    messages.append(f"and the worker did not recover: {again}")
        else:
            detail = " | ".join(" ".join(m.split())[:300] for m in messages)
            result = Result(mutant, "error", detail=f"tried {tries} times: {detail}",
                            seconds=time.time() - began)
        verdict(result)


class Journal:
    """The verdicts of a run, one JSON line each, written and flushed as each is known, so
    that a run stopped part-way keeps every verdict it reached and --resume runs the rest."""

    def __init__(self, path):
        self.path = path

    def start(self):
        os.makedirs(os.path.dirname(self.path) or ".", exist_ok=True)
        with open(self.path, "w"):
            pass

    def append(self, record):
        with open(self.path, "a") as f:
            f.write(json.dumps(record) + "\n")
            f.flush()
            os.fsync(f.fileno())

    def session(self):
        self.append({"session": time.time()})

    def write(self, result):
        self.append({"key": result.mutant.key(), "where": result.mutant.where(),
                     "description": result.mutant.description, "verdict": result.verdict,
                     "stage": result.stage, "detail": result.detail, "passed": result.passed,
                     "seconds": result.seconds, "compare": result.compare, "at": time.time()})

    def records(self):
        if not os.path.exists(self.path):
            return []
        found = []
        with open(self.path) as f:
            for line in f:
                try:
                    found.append(json.loads(line))
                except ValueError:
                    pass  # a line cut short when the run was stopped
        return found

    def read(self, mutants):
        """{key: Result} of the verdicts written for these mutants (a mutant of a changed file
        has another key, and runs again)."""
        by_key = {m.key(): m for m in mutants}
        kept = {}
        for r in self.records():
            mutant = by_key.get(r.get("key"))
            if mutant is None:
                continue
            result = Result(mutant, r["verdict"], r["stage"], r["detail"], r["passed"], r["seconds"])
            result.compare = r.get("compare")
            kept[mutant.key()] = result
        return kept

    def seconds(self):
        """The run's working time: from each session's start to its last verdict."""
        total, begun, last = 0.0, None, None
        for r in self.records() + [{"session": None}]:
            if "session" in r:
                if begun is not None and last is not None:
                    total += last - begun
                begun, last = r["session"], None
            elif "at" in r:
                last = r["at"]
        return total


def report(results, options, seconds, jobs):
    results.sort(key=lambda r: (r.mutant.is_build_file(), r.mutant.is_text(), r.mutant.path,
                                r.mutant.start))
    by_verdict = {v: [r for r in results if r.verdict == v]
                  for v in ("dropped", "killed", "survived", "bench", "unconfirmed", "error")}
    dropped, killed, survived = by_verdict["dropped"], by_verdict["killed"], by_verdict["survived"]
    counted = len(results) - len(dropped)
    _, dirty = run(["git", "-C", ROOT, "status", "--porcelain", "--", "src", "CMakeLists.txt",
                    "cmake", "tests"])
    by_stage = {}
    for r in killed:
        by_stage[r.stage] = by_stage.get(r.stage, 0) + 1
    nowerror = sum(1 for r in results if "built without it" in r.detail)
    lines = [f"commit {options.head}{' with uncommitted changes' if dirty.strip() else ''}, "
             f"{time.strftime('%Y-%m-%d %H:%M %Z')}, {jobs} workers, {seconds / 60:.0f} min"
             + (f", lines changed since {options.since}" if options.since else ""),
             f"{counted} mutants ({len(dropped)} more dropped: they do not build), "
             f"{len(killed)} killed, {len(survived)} survived, "
             f"{len(by_verdict['bench'])} seen only by a benchmark, "
             f"{len(by_verdict['unconfirmed'])} unconfirmed (their failing test fails unmutated too), "
             f"{len(by_verdict['error'])} errors (the tool failed on them); "
             f"{nowerror} built again without -Werror",
             "killed by stage: " + ", ".join(f"{s} {n}" for s, n in sorted(by_stage.items())),
             "", "survivors:"]
    for r in survived + by_verdict["bench"] + by_verdict["unconfirmed"]:
        lines.append("  " + r.line())
        if r.compare is not None:
            lines += [f"    compare: {c}" for c in r.compare] or ["    compare: no difference"]
    if not survived + by_verdict["bench"] + by_verdict["unconfirmed"]:
        lines.append("  none")
    lines += ["", "errors:"] + (["  " + r.line() for r in by_verdict["error"]] or ["  none"])
    lines += ["", "dropped:"] + (["  " + r.line() for r in dropped] or ["  none"])
    lines += ["", "every mutant:"] + ["  " + r.line() for r in results]
    with open(options.output, "w") as f:
        f.write("\n".join(lines) + "\n")
    log("")
    for line in lines[:lines.index("dropped:") - 1]:
        log(line)
    log(f"all results, the dropped ones with their errors: {options.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
