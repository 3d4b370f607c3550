#!/usr/bin/env python3
"""Tests of check-layers.py on a copy of the repository's sources, each with
one include planted that breaks the layers."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPOSITORY = os.path.dirname(HERE)
CHECK = os.path.join(HERE, "check-layers.py")
APP = "apps/macos/Sources/KestraneMac"


def run_check(root):
    table = os.path.join(REPOSITORY, "cmake", "KestraneLayers.txt")
    result = subprocess.run([sys.executable, CHECK, "--root", root, "--table", table],
                            capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class CheckLayersTests(unittest.TestCase):
    def setUp(self):
        self.copy_sources()

    def copy_sources(self):
        """A fresh copy of the sources alone (the check reads nothing else),
        removed when the test ends."""
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.root = folder.name
        apps = os.path.join(REPOSITORY, "apps")
        for package in os.listdir(apps):
            sources = os.path.join(apps, package, "Sources")
            if os.path.isdir(sources):
                shutil.copytree(sources, os.path.join(self.root, "apps", package, "Sources"))

    def plant(self, path, line):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        text = "#pragma once\n"
        if os.path.exists(full):
            with open(full) as source:
                text = source.read()
        lines = text.splitlines(keepends=True)
        # After the first line, so the reported line is 2.
        lines.insert(1, line + "\n")
        with open(full, "w") as source:
            source.writelines(lines)

    def test_the_sources_as_they_are_keep_the_layers(self):
        status, output = run_check(self.root)
        self.assertEqual(status, 0, output)

    def test_each_planted_include_fails_naming_file_line_and_include(self):
        cases = [
            # (file, planted line, words the report must hold)
            (f"{APP}/Models/PendingCapture.h", "#include <KestraneMac/App/MacAppModel.h>",
             [f"{APP}/Models/PendingCapture.h:2", "<KestraneMac/App/MacAppModel.h>", "above its own layer"]),
            (f"{APP}/Networking/KestraneAPIClient.h", '#include "../Capture/CaptureCoordinator.h"',
             [f"{APP}/Networking/KestraneAPIClient.h:2", '"../Capture/CaptureCoordinator.h"', "above its own layer"]),
            ("apps/foundation/Sources/KestraneFoundation/JSONCoding.h", "#include <KestraneDocuments/DocumentModels/DocumentRecord.h>",
             ["apps/foundation/Sources/KestraneFoundation/JSONCoding.h:2", "<KestraneDocuments/"]),
            (f"{APP}/Capture/CaptureCoordinator.h", "#include <KestraneMac/Documents/ArtifactDocumentDomain.h>",
             [f"{APP}/Capture/CaptureCoordinator.h:2", "<KestraneMac/Documents/ArtifactDocumentDomain.h>",
              "folders of one layer never include each other"]),
            (f"{APP}/Unlisted/Orphan.h", "#include <QString>",
             [f"{APP}/Unlisted/Orphan.h", "in no layer"]),
        ]
        for path, line, expected in cases:
            with self.subTest(path=path):
                self.copy_sources()
                self.plant(path, line)
                status, output = run_check(self.root)
                self.assertEqual(status, 1, output)
                for words in expected:
                    self.assertIn(words, output)

    def test_two_folders_that_include_each_other_fail_naming_both_includes(self):
        cases = [
            # Two folders of one library, by the library's include path and
            # by a relative one.
            ("apps/native-documents/Sources/KestraneDocumentsViews/Environment/DocumentEnvironment.h",
             "#include <KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h>",
             "apps/native-documents/Sources/KestraneDocumentsViews/SheetKit/KestraneSheetFrame.h",
             "#include <KestraneDocumentsViews/Environment/DocumentEnvironment.h>"),
            (f"{APP}/Views/Phone/PhoneWorkspace.cpp", '#include "../Assistant/AssistantWorkspace.h"',
             f"{APP}/Views/Assistant/AssistantWorkspace.cpp", "#include <KestraneMac/Views/Phone/PhoneWorkspace.h>"),
        ]
        for first, first_line, second, second_line in cases:
            with self.subTest(first=first):
                self.copy_sources()
                self.plant(first, first_line)
                self.plant(second, second_line)
                status, output = run_check(self.root)
                self.assertEqual(status, 1, output)
                folders = sorted(os.path.dirname(path) for path in (first, second))
                self.assertIn(f"{folders[0]} and {folders[1]} include each other", output)
                # Each folder's include is named; the second folder's may be
                # another of its files that already included the first.
                self.assertIn(f"{first}:2 includes {first_line.split(' ', 1)[1]}", output)
                self.assertRegex(output, re.escape(os.path.dirname(second)) + r"/\w+\.(h|cpp):\d+ includes")

    def test_a_header_of_a_lower_layer_or_the_own_folder_is_fine(self):
        self.plant(f"{APP}/Views/RootView.h", "#include <KestraneMac/Models/PendingCapture.h>")
        self.plant(f"{APP}/Views/RootView.h", '#include "SignIn/LoginView.h"')
        self.plant(f"{APP}/Views/RootView.h", "#include <KestraneFoundation/JSONCoding.h>")
        status, output = run_check(self.root)
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
