#!/usr/bin/env python3
"""Tests of setup.sh: the install of the telephony client where npm is missing
and neither the archive nor the registry can be reached (the first start tries
once, as a user who is not root, and later starts try nothing until the user
asks for another try), and two starts at once on a machine that lacks packages."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# The tools setup.sh runs, taken from the machine; npm is left out.
TOOLS = ["bash", "sed", "head", "dirname", "mkdir", "timeout", "grep", "cat", "env", "flock"]

STUB = """#!/bin/sh
{body}
"""


class SetupTests(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kestrane-setup-")
        self.addCleanup(shutil.rmtree, self.root)
        scripts = os.path.join(self.root, "scripts")
        os.makedirs(scripts)
        shutil.copy(os.path.join(HERE, "setup.sh"), scripts)
        # Every Debian package the build needs is there already.
        with open(os.path.join(scripts, "packages.txt"), "w") as f:
            f.write("make\n")
        self.bin = os.path.join(self.root, "bin")
        os.makedirs(self.bin)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.bin, tool))
        self.log = os.path.join(self.root, "calls.log")
        self.stub("dpkg-query", "echo 'install ok installed'")
        self.stub("id", "echo 1000")
        # sudo asks for a password and runs the command; apt-get cannot reach the archive.
        self.stub("sudo", 'echo sudo >>"{}"; exec "$@"'.format(self.log))
        self.stub("apt-get", 'echo apt-get >>"{}"; exit 100'.format(self.log))

    def stub(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write(STUB.format(body=body))
        os.chmod(path, 0o755)

    def env(self):
        return {"PATH": self.bin, "HOME": self.root, "TMPDIR": self.root}

    def start(self):
        """One start's setup: its exit status, its messages and the commands it ran."""
        open(self.log, "w").close()
        result = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup.sh")],
                                env=self.env(), capture_output=True, text=True)
        with open(self.log) as f:
            calls = [line.split()[0] for line in f]
        return result.returncode, result.stdout + result.stderr, calls

    def test_a_failed_install_is_tried_once_and_again_only_when_asked(self):
        marker = os.path.join(self.root, "build", "npm", "install-failed")
        status, said, calls = self.start()
        self.assertEqual(status, 0, said)
        self.assertEqual(calls, ["sudo", "apt-get"], said)
        self.assertIn("calls run without the telephony client", said)
        self.assertIn("to try again, delete " + marker, said)

        for _ in range(2):
            status, said, calls = self.start()
            self.assertEqual(status, 0, said)
            self.assertEqual(calls, [], "a later start asks for sudo or the archive again")
            self.assertIn("calls run without the telephony client", said)
            self.assertNotIn("try again", said)

        os.remove(marker)
        status, said, calls = self.start()
        self.assertEqual(calls, ["sudo", "apt-get"], said)
        self.assertTrue(os.path.exists(marker))


    def test_two_starts_at_once_install_the_missing_packages_once(self):
        installed = os.path.join(self.root, "installed")
        release = os.path.join(self.root, "release")
        self.stub("dpkg-query", '[ -e "{}" ] && echo "install ok installed"'.format(installed))
        self.stub("npm", "exit 0")
        # The archive's lock, as apt-get takes it: a second apt-get while the
        # first runs fails at once. The first is held until the test releases it.
        self.stub("apt-get", """
if ! mkdir "{root}/apt-lock" 2>/dev/null; then
  echo "E: Could not get lock /var/lib/apt/lists/lock" >&2; exit 100
fi
echo "apt-get $1" >>"{log}"
while [ ! -e "{release}" ]; do sleep 0.05; done
[ "$1" = install ] && : >"{installed}"
{rmdir} "{root}/apt-lock"
""".format(rmdir=shutil.which("rmdir"), root=self.root, log=self.log, release=release, installed=installed))
        self.stub("sleep", 'exec {} "$@"'.format(shutil.which("sleep")))
        open(self.log, "w").close()
        script = os.path.join(self.root, "scripts", "setup.sh")

        first = subprocess.Popen(["bash", script], env=self.env(), stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        self.addCleanup(first.kill)
        while True:
            with open(self.log) as f:
                if "apt-get update" in f.read():
                    break
            self.assertIsNone(first.poll(), "the first start ended before it installed")
            time.sleep(0.05)

        # The second start comes while the first holds the archive: it either
        # waits for its turn or ends; only then is the first let go.
        second = subprocess.Popen(["bash", script], env=self.env(), stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        self.addCleanup(second.kill)
        said_second = ""
        for line in second.stdout:
            said_second += line
            if "Waiting for another install" in line:
                break
        open(release, "w").close()
        said_first = first.communicate()[0]
        said_second += second.communicate()[0]

        self.assertEqual(first.returncode, 0, said_first)
        self.assertEqual(second.returncode, 0, said_second)
        with open(self.log) as f:
            calls = [line.strip() for line in f]
        self.assertEqual(calls, ["sudo", "apt-get update", "sudo", "apt-get install"],
                         "the second start installs again what the first installed")
        self.assertNotIn("Installing:", said_second)


if __name__ == "__main__":
    unittest.main()
