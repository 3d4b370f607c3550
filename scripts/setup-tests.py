#!/usr/bin/env python3
"""Tests of setup.sh's install of the telephony client where npm is missing
and neither the archive nor the registry can be reached: the first start tries
once, as a user who is not root, and later starts try nothing until the user
asks for another try."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

# The tools setup.sh runs, taken from the machine; npm is left out.
TOOLS = ["bash", "sed", "head", "dirname", "mkdir", "timeout", "grep", "cat", "env"]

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

    def start(self):
        """One start's setup: its exit status, its messages and the commands it ran."""
        open(self.log, "w").close()
        result = subprocess.run(["bash", os.path.join(self.root, "scripts", "setup.sh")],
                                env={"PATH": self.bin, "HOME": self.root}, capture_output=True, text=True)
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


if __name__ == "__main__":
    unittest.main()
