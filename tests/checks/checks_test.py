#!/usr/bin/env python3
"""The house's checks catch what they are for: each check runs on a small tree of its own
with one planted break and must fail naming the file, the line and the rule."""

import os
import re
import shutil
import subprocess
import tempfile
import textwrap
import unittest
from pathlib import Path

SOURCE = Path(os.environ.get("VELMORA_SOURCE_DIR", Path(__file__).resolve().parents[2]))


class Tree:
    """A throwaway git work tree holding copies of the scripts under test."""

    def __init__(self, *scripts):
        self.dir = Path(tempfile.mkdtemp(prefix="velmora-checks-"))
        subprocess.run(["git", "init", "-q", str(self.dir)], check=True)
        for s in scripts:
            dest = self.dir / s
            dest.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(SOURCE / s, dest)

    def write(self, path, text):
        p = self.dir / path
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(textwrap.dedent(text).lstrip("\n"))

    def run(self, script, *args):
        r = subprocess.run([str(self.dir / script), *args], cwd=self.dir, capture_output=True, text=True)
        return r.returncode, r.stdout + r.stderr

    def close(self):
        shutil.rmtree(self.dir)


class LayeringCheck(unittest.TestCase):
    def setUp(self):
        self.tree = Tree("scripts/check-layering")
        self.addCleanup(self.tree.close)
        # A small house that keeps every rule.
        self.tree.write("base/error.h", '#pragma once\n#include <string>\n')
        self.tree.write("platform/process.h", '#pragma once\n#include "base/error.h"\n')
        self.tree.write("platform/posix/process.cpp", '#include <unistd.h>\n#include "platform/process.h"\n')
        self.tree.write("http/http.h", '#pragma once\n#include "platform/process.h"\n')
        self.tree.write("http/server.cpp", '#include <boost/beast/http.hpp>\n#include "http/http.h"\n')
        self.tree.write("launcher/vpn/tunnel.h", '#pragma once\n#include "http/http.h"\n')
        self.tree.write("launcher/vpn/internal/wire.h", '#pragma once\n')
        self.tree.write("launcher/vpn/tunnel_impl.h", '#pragma once\n')
        self.tree.write("launcher/vpn/testing/fake_tunnel.h", '#pragma once\n#include "launcher/vpn/tunnel.h"\n')
        self.tree.write("launcher/browser/profiles.h", '#pragma once\n#include "launcher/vpn/tunnel.h"\n')
        self.tree.write("launcher/browser/profiles_test.cpp",
                        '#include "launcher/vpn/testing/fake_tunnel.h"\n#include "tests/support/os.h"\n')
        self.tree.write("tests/support/os.h", '#pragma once\n#include <sys/wait.h>\n')
        self.tree.write("menu/main.cpp", '#include "http/http.h"\n')

    def test_a_tree_that_keeps_the_rules_passes(self):
        rc, out = self.tree.run("scripts/check-layering")
        self.assertEqual((rc, out), (0, ""))

    def test_each_planted_break_names_file_line_and_rule(self):
        cases = [
            # file, its text (the break on line 2), rule
            ("base/log.h", '#pragma once\n#include "platform/process.h"\n', "base"),
            ("platform/tray.h", '#pragma once\n#include "launcher/vpn/tunnel.h"\n', "platform"),
            ("http/reply.h", '#pragma once\n#include "launcher/vpn/tunnel.h"\n', "http"),
            ("launcher/browser/spawn.cpp", '#include "base/error.h"\n#include <sys/socket.h>\n', "os-header"),
            ("launcher/browser/win.cpp", '#include "base/error.h"\n#include <Windows.h>\n', "os-header"),
            ("platform/sim/sim_radio.cpp", '#include "base/error.h"\n#include <fcntl.h>\n', "os-header"),
            ("base/posix/file_sync.cpp", '#include "base/error.h"\n#include <unistd.h>\n', "os-header"),
            ("platform/sim/sim_tray.cpp", '#include "base/error.h"\n#include "platform/posix/fd.h"\n',
             "sim-portable"),
            ("menu/actions.cpp", '#include "http/http.h"\n#include "launcher/vpn/tunnel.h"\n', "menu"),
            ("launcher/tray/tray.cpp", '#include "base/error.h"\n#include <boost/asio/post.hpp>\n', "boost"),
            ("launcher/browser/start.cpp", '#include "base/error.h"\n#include "launcher/vpn/internal/wire.h"\n',
             "public-header"),
            ("launcher/browser/stop.cpp", '#include "base/error.h"\n#include "launcher/vpn/tunnel_impl.h"\n',
             "public-header"),
            ("launcher/browser/watch.cpp", '#include "base/error.h"\n#include "launcher/vpn/testing/fake_tunnel.h"\n',
             "test-only"),
            ("launcher/browser/look.cpp", '#include "base/error.h"\n#include "tests/support/os.h"\n', "test-only"),
        ]
        for path, text, rule in cases:
            with self.subTest(rule=rule, path=path):
                self.tree.write(path, text)
                rc, out = self.tree.run("scripts/check-layering")
                (self.tree.dir / path).unlink()
                self.assertEqual(rc, 1, out)
                self.assertRegex(out, rf"(?m)^{path}:2: error: .+ \[{rule}\]$")
                # Nothing else is blamed (a break upwards may also close a cycle, named apart).
                self.assertEqual(len(re.findall(r"(?m)^\S+:\d+: error:", out)), 1, out)

    def test_a_test_header_beside_production_code_is_named(self):
        self.tree.write("launcher/config/test_install.h", '#pragma once\n#include "tests/support/os.h"\n')
        rc, out = self.tree.run("scripts/check-layering")
        self.assertEqual(rc, 1)
        self.assertIn("launcher/config/test_install.h:1: error: test-only headers live in tests/", out)

    def test_an_include_cycle_between_rooms_names_the_units(self):
        self.tree.write("launcher/vpn/tunnel.cpp", '#include "launcher/browser/profiles.h"\n')
        rc, out = self.tree.run("scripts/check-layering")
        self.assertEqual(rc, 1)
        self.assertIn("launcher/browser launcher/vpn (launcher/browser -> launcher/vpn, "
                      "launcher/vpn -> launcher/browser) [cycle]", out)
        # Tests may reach across rooms: only production includes make a cycle.
        (self.tree.dir / "launcher/vpn/tunnel.cpp").unlink()
        self.tree.write("launcher/vpn/tunnel_test.cpp", '#include "launcher/browser/profiles.h"\n')
        self.assertEqual(self.tree.run("scripts/check-layering"), (0, ""))

    def test_the_allow_list_excuses_its_lines_and_names_stale_ones(self):
        self.tree.write("tests/mesh/mesh_test.cpp", '#include <signal.h>\n#include <unistd.h>\n')
        self.tree.write("scripts/layering-allow.txt", """
            # known breaks
            os-header tests/mesh/mesh_test.cpp signal.h
            os-header tests/mesh/mesh_test.cpp unistd.h
            os-header tests/gone_test.cpp
            """)
        rc, out = self.tree.run("scripts/check-layering")
        self.assertEqual(rc, 0, out)
        self.assertIn("scripts/layering-allow.txt:4: note: 'os-header tests/gone_test.cpp' matches nothing", out)
        # One header excused does not excuse the other.
        self.tree.write("scripts/layering-allow.txt", "os-header tests/mesh/mesh_test.cpp signal.h\n")
        rc, out = self.tree.run("scripts/check-layering")
        self.assertEqual(rc, 1)
        self.assertIn("tests/mesh/mesh_test.cpp:2: error:", out)
        self.assertNotIn("mesh_test.cpp:1:", out)


class FormatCheck(unittest.TestCase):
    def setUp(self):
        self.tree = Tree("scripts/format", "scripts/check-format", ".clang-format")
        self.addCleanup(self.tree.close)
        self.tree.write("base/good.cpp", """
            #include "base/good.h"

            namespace velmora {

            int twice(int x) { return 2 * x; }

            }  // namespace velmora
            """)

    def test_formatted_files_pass_and_a_planted_misformat_is_named(self):
        self.assertEqual(self.tree.run("scripts/check-format"), (0, ""))
        self.tree.write("launcher/bad.cpp", "namespace velmora {\nint   thrice(int x){return 3*x;}\n}\n")
        rc, out = self.tree.run("scripts/check-format")
        self.assertEqual(rc, 1)
        self.assertIn("launcher/bad.cpp:2:", out)
        self.assertIn("int   thrice(int x){return 3*x;}", out)
        self.assertNotIn("good.cpp", out)
        self.assertIn("check-format: 1 file(s) not formatted", out)
        # scripts/format mends it in place.
        self.assertEqual(self.tree.run("scripts/format")[0], 0)
        self.assertEqual(self.tree.run("scripts/check-format"), (0, ""))


@unittest.skipUnless("clang" in os.environ.get("VELMORA_CXX", ""), "the analysis is clang's")
class ThreadSafetyCheck(unittest.TestCase):
    """The annotations of base/mutex.h reach the compiler: a planted lock break fails to build."""

    HEADER = """
        #include "base/mutex.h"
        class Counter {
         public:
          void add() { velmora::MutexLock lock(mu_); bump(); }
          int read() { %s }
         private:
          void bump() REQUIRES(mu_) { ++n_; }
          velmora::Mutex mu_;
          int n_ GUARDED_BY(mu_) = 0;
        };
        int main() { Counter c; c.add(); return c.read(); }
        """

    def compile(self, body):
        with tempfile.TemporaryDirectory() as d:
            src = Path(d) / "planted.cpp"
            src.write_text(textwrap.dedent(self.HEADER % body))
            r = subprocess.run([os.environ["VELMORA_CXX"], "-std=c++20", "-fsyntax-only", "-Wthread-safety",
                                "-Werror", f"-I{SOURCE}", str(src)], capture_output=True, text=True)
            return r.returncode, r.stderr

    def test_the_analysis_accepts_kept_rules_and_rejects_planted_breaks(self):
        self.assertEqual(self.compile("velmora::MutexLock lock(mu_); return n_;"), (0, ""))
        cases = [
            ("return n_;", "reading variable 'n_' requires holding mutex 'mu_'"),
            ("bump(); return 0;", "calling function 'bump' requires holding mutex 'mu_' exclusively"),
            ("mu_.lock(); return 0;", "mutex 'mu_' is still held at the end of function"),
        ]
        for body, message in cases:
            with self.subTest(body=body):
                rc, err = self.compile(body)
                self.assertNotEqual(rc, 0)
                self.assertIn(message, err)


if __name__ == "__main__":
    unittest.main()
