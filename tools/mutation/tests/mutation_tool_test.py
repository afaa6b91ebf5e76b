#!/usr/bin/python3
"""The mutation tool's own tests, on small fixtures: each operator makes the mutant it should,
and the verdict rules decide right on planted outcomes. Run by ctest (mutation_tool_tests), or
  /usr/bin/python3 tools/mutation/tests/mutation_tool_test.py
Exits 77 (a skip) without libclang's Python bindings, which the tool needs."""
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.dont_write_bytecode = True  # nothing left beside the tool
try:
    import clang.cindex  # noqa: F401
except ImportError:
    print("SKIP: the mutation tool needs python3-clang (scripts/setup.sh mutation installs it)")
    sys.exit(77)
import mutation  # noqa: E402

CPP = """\
#include <cstdio>
#include <sys/types.h>
#include <unistd.h>
int pick(int a, int b) { return a < b ? a : b; }
long total(long n) { long sum = 0; for (long i = 0; i < n; i++) { sum += i * 2; } return sum; }
bool ready(int x) { return x > 0; }
off_t where(int fd) { off_t at = lseek(fd, 0, SEEK_SET); return at; }
void tell(FILE *f) { fflush(f); std::puts("done"); }
char first() { return 'a'; }
double half(double v) { return v * 0.5; }
void both(int a, int b) { pick(a, b); }
void loop(int n) { while (n) { n--; } }
"""

CMAKE = """\
option(WITH_THING "a thing" ON)
if(WITH_THING AND NOT OTHER)
  add_compile_definitions(THING=1)
endif()
find_package(Foo REQUIRED)
target_link_libraries(app PRIVATE foo bar)
install(TARGETS app DESTINATION bin/tools)
"""

SHELL = """\
#!/usr/bin/env bash
set -euo pipefail
root="$(pwd)"
cd "$root/build"
make all
(cd "$root" && ./check)
make install && echo installed
exec ./run "$@"
"""

DESKTOP = """\
[Desktop Entry]
Type=Application
Exec=polyedit
Terminal=false
"""

CONTROL = """\
Source: thing
Section: graphics

Package: thing
Architecture: any
Depends: libfoo1,
         libbar2 (>= 1.0)
"""

METAINFO = """\
<?xml version="1.0" encoding="UTF-8"?>
<component type="desktop-application">
  <id>org.example.thing</id>
  <releases><release version="1.0" date="2026-12-21"/></releases>
</component>
"""

# (operator kind, file, what its mutant's description holds, a text the mutated file holds)
OPERATORS = [
    ("relational", "src/f.cpp", "'<' -> '<='", "a <= b"),
    ("arithmetic", "src/f.cpp", "'*' -> '/'", "i / 2"),
    ("increment", "src/f.cpp", "'++' -> '--'", "i--"),
    ("integer literal", "src/f.cpp", "2 -> 3", "i * 3"),
    ("floating literal", "src/f.cpp", "0.5 -> 0.0", "v * 0.0"),
    ("character literal", "src/f.cpp", "'a' -> 'b'", "return 'b'"),
    ("string literal", "src/f.cpp", 'string "done" -> ""', 'std::puts("")'),
    ("condition negated", "src/f.cpp", "condition n negated", "while (!(n))"),
    ("return value", "src/f.cpp", "return x > 0 -> return !(x > 0)", "return !(x > 0)"),
    ("narrower type", "src/f.cpp", "type of at off_t -> int", "int at = lseek"),
    ("macro neighbour", "src/f.cpp", "macro SEEK_SET -> SEEK_CUR", "lseek(fd, 0, SEEK_CUR)"),
    ("call removed", "src/f.cpp", "call of fflush removed", "(void)0; std::puts"),
    ("look-alike", "src/f.cpp", "fflush -> ferror", "ferror(f)"),
    ("arguments swapped", "src/f.cpp", "arguments a and b of pick swapped", "pick(b, a)"),
    ("statement deleted", "src/f.cpp", "statement sum += i * 2 deleted", "{ (void)0; } return sum"),
    ("call moved", "src/f.cpp", "call of fflush moved past", 'std::puts("done"); fflush(f);'),
    ("option flipped", "CMakeLists.txt", "option WITH_THING's default ON flipped", '"a thing" OFF'),
    ("cmake condition negated", "CMakeLists.txt", "if() condition WITH_THING AND NOT OTHER negated",
     "if(NOT (WITH_THING AND NOT OTHER))"),
    ("cmake AND/OR", "CMakeLists.txt", "if() condition's AND -> OR", "WITH_THING OR NOT"),
    ("cmake NOT dropped", "CMakeLists.txt", "if() condition's NOT dropped", "WITH_THING AND OTHER"),
    ("cmake command removed", "CMakeLists.txt", "command add_compile_definitions() removed",
     "endif()"),
    ("cmake argument left out", "CMakeLists.txt", "argument bar of target_link_libraries() left out",
     "PRIVATE foo )"),
    ("cmake REQUIRED dropped", "CMakeLists.txt", "find_package(Foo) no longer REQUIRED",
     "find_package(Foo)"),
    ("install destination", "CMakeLists.txt", "install DESTINATION loses its last folder /tools",
     "DESTINATION bin)"),
    ("shell line deleted", "scripts/x.sh", "line make all deleted", '"$root/build"\n:\n'),
    ("shell command deleted", "scripts/x.sh", "command echo installed deleted", "make install\n"),
    ('shell "$@" dropped', "scripts/x.sh", '"$@" dropped', 'exec ./run\n'),
    ("shell cd moved", "scripts/x.sh", 'cd "$root/build" moved after make all',
     'make all\ncd "$root/build"\n'),
    ("shell cd in a subshell moved", "scripts/x.sh", 'cd "$root" moved after ./check',
     '(./check && cd "$root")'),
    ("shell status ignored", "scripts/x.sh", "status of make all ignored", "make all || true\n"),
    ("shell set -e removed", "scripts/x.sh", "set -e removed", "set -uo pipefail"),
    ("desktop boolean flipped", "data/x.desktop", "boolean key Terminal false -> true",
     "Terminal=true"),
    ("desktop field changed", "data/x.desktop", "field Exec's value polyedit -> polyeditx",
     "Exec=polyeditx"),
    ("control relation dropped", "debian/control", "Depends: relation libbar2 (>= 1.0) dropped",
     "Depends: libfoo1,\n\n"),
    ("control field changed", "debian/control", "field Architecture's value any -> all",
     "Architecture: all"),
    ("tests control relation dropped", "debian/tests/control", "Depends: relation libfoo1 dropped",
     "Depends: \n         libbar2"),
    ("metainfo value changed", "data/x.metainfo.xml", "field version's value 1.0 -> 1.1",
     'release version="1.1"'),
    ("icon colour changed", "data/x.svg", "field stroke's value #00c000 -> #006000",
     'stroke="#006000"'),
]

SVG = """\
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128">
  <polygon points="64,20 108,92" fill="none" stroke="#00c000"/>
</svg>
"""

FIXTURES = {"data/x.svg": SVG, "src/f.cpp": CPP, "CMakeLists.txt": CMAKE, "scripts/x.sh": SHELL,
            "data/x.desktop": DESKTOP, "debian/control": CONTROL,
            "debian/tests/control": CONTROL, "data/x.metainfo.xml": METAINFO}


class Operators(unittest.TestCase):
    """Each kind of operator, on a small fixture of its own kind of file."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="mutation-tool-test-")
        for path, text in FIXTURES.items():
            os.makedirs(os.path.dirname(os.path.join(cls.root, path)), exist_ok=True)
            with open(os.path.join(cls.root, path), "w") as f:
                f.write(text)
        cls.kept_root, mutation.ROOT = mutation.ROOT, cls.root
        collector = mutation.Collector()
        source = os.path.join(cls.root, "src", "f.cpp")
        database = os.path.join(cls.root, "compile_commands.json")
        with open(database, "w") as f:
            json.dump([{"directory": cls.root, "file": source,
                        "arguments": ["c++", "-std=c++17", "-c", source]}], f)
        mutation.find_source_mutants(collector, database)
        mutation.find_build_file_mutants(collector, ["CMakeLists.txt"])
        mutation.find_text_mutants(collector, ["scripts/x.sh", "data/x.desktop", "debian/control",
                                               "debian/tests/control", "data/x.metainfo.xml",
                                               "data/x.svg"])
        cls.mutants = collector.mutants

    @classmethod
    def tearDownClass(cls):
        mutation.ROOT = cls.kept_root
        shutil.rmtree(cls.root)

    def test_each_operator_makes_its_mutant(self):
        for kind, path, description, text in OPERATORS:
            with self.subTest(operator=kind):
                made = [m for m in self.mutants if m.path == path and description in m.description]
                self.assertTrue(made, f"operator '{kind}' made no mutant '{description}' in {path}; "
                                      f"it made: {[m.description for m in self.mutants if m.path == path]}")
                found = [m for m in made if text in m.mutated.decode()]
                self.assertTrue(found, f"operator '{kind}': its mutant '{description}' should hold "
                                       f"{text!r}, but it is:\n{made[0].mutated.decode()}")

    def test_every_mutant_changes_its_file_and_none_twice(self):
        seen = set()
        for m in self.mutants:
            self.assertNotEqual(m.mutated, FIXTURES[m.path].encode(), f"{m.where()}: {m.description}")
            self.assertNotIn((m.path, m.mutated), seen, f"twice: {m.where()}: {m.description}")
            seen.add((m.path, m.mutated))

    def test_no_mutant_in_a_comment_a_here_document_or_the_xml_declaration(self):
        for path, text in [("scripts/y.sh", "#!/bin/sh\n# make all\ncat <<'EOF'\nmake all\nEOF\n"),
                           ("data/y.metainfo.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<a/>\n')]:
            collector = mutation.Collector()
            collector.sources[path] = text.encode()
            mutation.find_text_mutants(collector, [path])
            with self.subTest(path=path):
                self.assertEqual([m.description for m in collector.mutants
                                  if "make all" in m.description or "encoding" in m.description
                                  or "version" in m.description], [])


class Planted(mutation.Worker):
    """A worker whose builds and test runs give planted outcomes: outcomes[stage] is a list of
    ctest outputs, one per run, each (status, {test: why}); a build of a target in `broken`
    fails with that output."""

    def __init__(self, outcomes, broken=None):
        super().__init__(0, [], 1, tempfile.gettempdir())
        self.outcomes = {k: list(v) for k, v in outcomes.items()}
        self.broken = broken or {}
        self.runs = []

    def tree_for(self, sanitized, werror):
        return "tree"

    def build_targets(self, tree, targets):
        for t in targets:
            if t in self.broken:
                return 1, self.broken[t]
        return 0, ""

    def ctest(self, tree, names, env, stage=None):
        self.runs.append((stage.name if stage else None, list(names)))
        status, failed = self.outcomes[stage.name].pop(0)
        out = "".join(f"  1/1 Test  #1: {n} .........***{why}    0.10 sec\n" for n, why in failed.items())
        return status, out


STAGES = [mutation.Stage("unit", ["model_tests"], ["A", "B"]),
          mutation.Stage("bench", [], ["C"], benchmark=True)]
FAIL_A = (8, {"A": "Failed"})
PASS = (0, {})


class Verdicts(unittest.TestCase):
    """The verdict rules on planted outcomes."""

    CASES = [
        # (name, outcomes, the unmutated tree passes, verdict, stage, how a kill is said)
        ("a test that fails twice and passes unmutated kills", {"unit": [FAIL_A, FAIL_A]}, True,
         "killed", "unit", "failed twice, passes unmutated"),
        ("a test that fails once and then passes does not", {"unit": [FAIL_A, PASS], "bench": [PASS]},
         True, "survived", "", ""),
        ("a test that fails unmutated too leaves it unconfirmed", {"unit": [FAIL_A, FAIL_A]}, False,
         "unconfirmed", "unit", ""),
        ("a kill only a benchmark sees is apart", {"unit": [PASS], "bench": [(8, {"C": "Failed"})] * 2},
         True, "bench", "bench", ""),
        ("no failure survives", {"unit": [PASS], "bench": [PASS]}, True, "survived", "", ""),
        ("a test out of time kills without a second run", {"unit": [(8, {"A": "Timeout"})]}, True,
         "killed", "unit", "out of time, not run again, passes unmutated"),
        ("a stage out of time kills without a second run", {"unit": [(None, {})]}, True,
         "killed", "unit", "the stage out of time, not run again"),
    ]

    def test_rules(self):
        for name, outcomes, passes_unmutated, verdict, stage, how in self.CASES:
            with self.subTest(case=name):
                worker = Planted(outcomes)
                got = worker.run_stages(True, STAGES, confirm=lambda *_: passes_unmutated)
                self.assertEqual((got[0], got[1]), (verdict, stage),
                                 f"{name}: expected {verdict} by {stage or 'none'}, found {got}")
                if verdict == "killed":
                    self.assertIn(how, got[2], f"{name}: the verdict should say how")
                left = {k: v for k, v in worker.outcomes.items() if v}
                self.assertEqual(left, {}, f"{name}: runs planted but not made: {left}")

    def test_a_test_out_of_time_is_not_run_again(self):
        worker = Planted({"unit": [(8, {"A": "Timeout", "B": "Failed"}), (8, {"B": "Failed"})]})
        worker.run_stages(True, STAGES, confirm=lambda *_: True)
        self.assertEqual(worker.runs, [("unit", ["A", "B"]), ("unit", ["B"])],
                         "the second run should hold only the test that failed in time")

    def test_a_mutant_that_does_not_build_is_dropped(self):
        worker = Planted({}, broken={"model_tests": "f.cpp:1:2: error: expected ';'"})
        got = worker.run_stages(True, STAGES, confirm=lambda *_: True)
        self.assertEqual(got[0], "dropped", f"found {got}")

    def test_only_werror_rejecting_it_builds_again_without(self):
        worker = Planted({}, broken={"model_tests": "f.cpp:1:2: error: unused variable [-Werror=unused]"})
        got = worker.run_stages(True, STAGES, confirm=lambda *_: True)
        self.assertEqual(got[0], "werror", f"found {got}")

    def test_fewer_tests_after_a_build_file_mutant_is_said(self):
        worker = Planted({"unit": [PASS], "bench": [PASS]})
        worker.stages = STAGES
        worker.configure = lambda build, werror=True: (True, "")
        kept_run, kept_stages = mutation.run, mutation.stages_of
        mutation.run = lambda cmd, **kw: (0, "")
        mutation.stages_of = lambda build: [mutation.Stage("unit", [], ["A"]), STAGES[1]]
        try:
            got = worker.test_build_file(lambda *_: True)
        finally:
            mutation.run, mutation.stages_of = kept_run, kept_stages
        self.assertEqual(got[0], "survived", f"found {got}")
        self.assertIn("1 fewer tests ran", got[2])


class FakeMutant:
    def __init__(self, n):
        self.n = n
        self.path = "src/f.cpp"
        self.line = n
        self.mutated = f"mutant {n}".encode()
        self.description = f"mutant {n}"

    def where(self):
        return f"src/f.cpp:{self.n}:1"

    def key(self):
        return f"src/f.cpp:{self.n}"

    def is_build_file(self):
        return False


class Errors(unittest.TestCase):
    """A mutant whose run raises is tried once more, then is an error; the worker goes on."""

    def run_worker(self, plan):
        """plan: {mutant number: [what each try does: 'ok' or an exception]}."""
        class Raising:
            number = 0
            recovered = 0

            def test(self, mutant):
                step = plan[mutant.n].pop(0)
                if isinstance(step, BaseException):
                    raise step
                return mutation.Result(mutant, "survived")

            def compare(self, mutant, probe):
                return []

            def recover(self, mutant):
                Raising.recovered += 1
        todo = queue.Queue()
        for n in sorted(plan):
            todo.put(FakeMutant(n))
        got = []
        mutation.work_through(Raising(), todo, None, got.append)
        return {r.mutant.n: r for r in got}, Raising.recovered

    def test_an_error_twice_is_recorded_and_the_next_mutant_runs(self):
        got, recovered = self.run_worker({1: [OSError(26, "Text file busy")] * 2, 2: ["ok"]})
        self.assertEqual(got[1].verdict, "error")
        self.assertIn("Text file busy", got[1].detail)
        self.assertEqual(got[2].verdict, "survived", "the worker stopped after an error")
        self.assertEqual(recovered, 2)

    def test_an_error_once_is_tried_again(self):
        got, _ = self.run_worker({1: [RuntimeError("probe crashed"), "ok"]})
        self.assertEqual(got[1].verdict, "survived")

    def test_a_crash_in_the_compare_is_an_error(self):
        class CrashingCompare(mutation.Worker):
            def __init__(self):
                super().__init__(0, [], 1, tempfile.gettempdir())

            def test(self, mutant):
                return mutation.Result(mutant, "survived")

            def compare(self, mutant, probe):
                raise OSError(26, "Text file busy")

            def recover(self, mutant):
                pass
        todo = queue.Queue()
        todo.put(FakeMutant(1))
        todo.put(FakeMutant(2))
        got = []
        mutation.work_through(CrashingCompare(), todo, "probe", got.append)
        self.assertEqual([r.verdict for r in got], ["error", "error"])


class Journal(unittest.TestCase):
    def test_verdicts_are_kept_as_they_come_and_resume_reads_them(self):
        folder = tempfile.mkdtemp()
        try:
            journal = mutation.Journal(os.path.join(folder, "verdicts.jsonl"))
            journal.start()
            journal.session()
            mutants = [FakeMutant(1), FakeMutant(2), FakeMutant(3)]
            journal.write(mutation.Result(mutants[0], "killed", "unit", "A (Failed)", [], 3.0))
            result = mutation.Result(mutants[1], "survived", "", "", ["unit"], 4.0)
            result.compare = ["no frame"]
            journal.write(result)
            with open(journal.path, "a") as f:
                f.write('{"key": "src/f.cpp:3", "verd')  # a run stopped while writing
            kept = journal.read(mutants)
            self.assertEqual(sorted(kept), ["src/f.cpp:1", "src/f.cpp:2"])
            self.assertEqual((kept["src/f.cpp:1"].verdict, kept["src/f.cpp:1"].stage), ("killed", "unit"))
            self.assertEqual(kept["src/f.cpp:2"].compare, ["no frame"])
            self.assertGreaterEqual(journal.seconds(), 0.0)
        finally:
            shutil.rmtree(folder)


def running(pid):
    """Whether the process pid runs (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class Running(unittest.TestCase):
    """The parts that start processes, on real ones."""

    def test_run_ends_what_its_command_left_running(self):
        status, out = mutation.run(["sh", "-c", "sleep 300 >/dev/null 2>&1 & echo $!"])
        pid = int(out.split()[0])
        self.assertEqual(status, 0)
        deadline = time.monotonic() + 30  # a killed process takes a moment to end
        while running(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(running(pid), f"the command's child {pid} still runs")

    def test_a_signal_ends_every_group_the_tool_started(self):
        """The tool stopped by SIGTERM while a command of its runs: the command goes too."""
        folder, pid = tempfile.mkdtemp(), None
        try:
            pids = os.path.join(folder, "pids")
            script = textwrap.dedent(f"""
                import signal, sys, threading
                sys.path.insert(0, {os.path.join(HERE, "..")!r})
                sys.dont_write_bytecode = True
                import mutation
                signal.signal(signal.SIGTERM, mutation.end_everything)
                threading.Thread(target=mutation.run, args=(
                    ["sh", "-c", "sleep 300 & echo $! > {pids}.new; mv {pids}.new {pids}; wait"],),
                    daemon=True).start()
                signal.pause()
            """)
            tool = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.DEVNULL)
            deadline = time.monotonic() + 120  # the tool's start: an import and a fork
            while not os.path.exists(pids) and time.monotonic() < deadline and tool.poll() is None:
                time.sleep(0.05)
            with open(pids) as f:
                pid = int(f.read())
            tool.terminate()
            self.assertEqual(tool.wait(), 128 + 15, "the tool should end with SIGTERM's status")
            deadline = time.monotonic() + 30
            while running(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(running(pid), f"the command's child {pid} outlived the tool")
        finally:
            if pid is not None and running(pid):
                os.kill(pid, signal.SIGKILL)  # what a failed check leaves behind
            shutil.rmtree(folder)

    def test_run_stops_a_command_out_of_time(self):
        status, _ = mutation.run(["sh", "-c", "sleep 300"], timeout=0.5)
        self.assertIsNone(status, "a command out of time should give no status")

    def test_each_probe_run_has_a_path_of_its_own(self):
        folder = tempfile.mkdtemp()
        os.chmod(folder, 0o755)
        try:
            probe = os.path.join(folder, "probe")
            with open(probe, "w") as f:  # leaves the program running, as a wrapper may
                f.write('#!/bin/sh\n"$1" &\nprintf "where\\t%s\\n" "$1"\nprintf "~cpu_ms\\t5\\n"\n')
            program = os.path.join(folder, "program")
            with open(program, "w") as f:
                f.write("#!/bin/sh\nexec sleep 300\n")
            os.chmod(probe, 0o755)
            os.chmod(program, 0o755)
            reports = [mutation.probe_report(probe, program, os.path.join(folder, "runs"))
                       for _ in range(3)]
            self.assertEqual(reports[0], ({"where": "{program's folder}/polyedit"}, {"cpu_ms": 5.0}))
            self.assertEqual(reports[0], reports[2])
            self.assertEqual(os.listdir(os.path.join(folder, "runs")), [], "a probe run's folder was left")
        finally:
            shutil.rmtree(folder)

    def test_each_test_gets_its_limit_over_its_own_timeout(self):
        if not shutil.which("ctest"):
            self.skipTest("no ctest")
        tree = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(tree, "sub"))
            with open(os.path.join(tree, "CTestTestfile.cmake"), "w") as f:
                f.write('add_test(quick "/bin/true")\nsubdirs("sub")\n')
            with open(os.path.join(tree, "sub", "CTestTestfile.cmake"), "w") as f:
                f.write('add_test("slow one" "/bin/sleep" "30")\n'
                        'set_tests_properties("slow one" PROPERTIES TIMEOUT 600)\n')
            mutation.write_timeouts(tree, {"slow one": 1.0, "quick": 5.0})
            mutation.write_timeouts(tree, {"slow one": 1.0, "quick": 5.0})  # once is enough
            # a sleep of 30 s within its own 600 s: out of time only by the limit given
            status, out = mutation.run(["ctest", "--test-dir", tree], timeout=600)
            self.assertEqual(mutation.failed_tests(out), {"slow one": "Timeout"}, out)
            with open(os.path.join(tree, "sub", "CTestTestfile.cmake")) as f:
                self.assertEqual(f.read().count("include("), 1)
        finally:
            shutil.rmtree(tree)

    def test_limits_follow_the_baseline(self):
        times = mutation.test_times("  1/2 Test  #1: A.B/x  # GetParam() = x ....   Passed    2.50 sec\n"
                                    "  2/2 Test  #2: C ....***Timeout  60.01 sec\n")
        self.assertEqual(times, {"A.B/x  # GetParam() = x": 2.5, "C": 60.01})
        self.assertEqual(mutation.limits_from({"fast": 0.01, "slow": 10.0}),
                         {"fast": mutation.TEST_FLOOR, "slow": mutation.LIMIT_FACTOR * 10.0})


class CoverageSelection(unittest.TestCase):
    MAP = {"tests": {"covers": {"src/a.cpp": [10, 11]}, "other": {"src/a.cpp": [20]},
                     "signalled": {}},
           "executable": {"src/a.cpp": [10, 11, 20, 30]}}

    def chosen(self, path, line, last=None):
        m = FakeMutant(line)
        m.path, m.line, m.last_line = path, line, last or line
        m.is_build_file = lambda: path.endswith(".txt")
        return mutation.Selection(self.MAP).tests_for(m)

    def test_choices(self):
        for what, args, expected in [
            ("a line some tests ran: those", ("src/a.cpp", 10), {"covers"}),
            ("a mutant over lines: the tests of any", ("src/a.cpp", 11, 20), {"covers", "other"}),
            ("a counted line no test ran: the tests without counts", ("src/a.cpp", 30), {"signalled"}),
            ("a line no count stands for: all", ("src/a.cpp", 5), None),
            ("a file no test ran: all", ("src/b.cpp", 10), None),
            ("a build file: all", ("CMakeLists.txt", 10), None),
        ]:
            with self.subTest(case=what):
                self.assertEqual(self.chosen(*args), expected, what)

    def test_a_test_the_map_does_not_know_runs(self):
        selection = mutation.Selection(self.MAP)
        self.assertTrue(selection.runs("new test", {"covers"}))
        self.assertFalse(selection.runs("other", {"covers"}))

    def test_the_map_is_made_again_when_a_test_changes(self):
        folder = tempfile.mkdtemp()
        try:
            os.makedirs(os.path.join(folder, "tests"))
            os.makedirs(os.path.join(folder, "docs"))
            kept, mutation.ROOT = mutation.ROOT, folder
            try:
                with open(os.path.join(folder, "tests", "t.cpp"), "w") as f:
                    f.write("one")
                with open(os.path.join(folder, "docs", "d.md"), "w") as f:
                    f.write("one")
                files = ["tests/t.cpp", "docs/d.md"]
                first = mutation.map_key(files)
                with open(os.path.join(folder, "docs", "d.md"), "w") as f:
                    f.write("two")
                self.assertEqual(mutation.map_key(files), first, "a document changed the map's key")
                with open(os.path.join(folder, "tests", "t.cpp"), "w") as f:
                    f.write("two")
                self.assertNotEqual(mutation.map_key(files), first, "a test changed, the key did not")
            finally:
                mutation.ROOT = kept
        finally:
            shutil.rmtree(folder)


class TextReach(unittest.TestCase):
    def test_a_build_file_reads_what_its_code_names_not_its_comments_or_texts(self):
        for text, expected in [
            ("file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/x.sh screen)", True),
            ("# the benchmarks (cmake/x.sh runs them)", False),
            ('option(A "with counters (cmake/x.sh)" OFF)', False),
        ]:
            with self.subTest(text=text):
                self.assertEqual(mutation.mentions(mutation.cmake_code(text), "cmake/x.sh"), expected)

    def test_names(self):
        for text, path, expected in [
            ('"$root/scripts/run.sh" -geometry 10x10', "scripts/run.sh", True),
            ("setup_without_root_test.sh", "scripts/test.sh", False),
            ("scripts/test.sh", "scripts/test.sh", True),
            ("dpkg-checkbuilddeps reads the control file", "debian/control", False),
            ("debian/control", "debian/control", True),
        ]:
            with self.subTest(text=text, path=path):
                self.assertEqual(mutation.mentions(text, path), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
