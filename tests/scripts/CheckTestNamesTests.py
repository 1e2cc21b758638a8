#!/usr/bin/env python3
"""The test-name check: names that `ctest -R` selects as printed pass, others are reported."""
import importlib.util
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-test-names.py"
spec = importlib.util.spec_from_file_location("check_test_names", SCRIPT)
check_test_names = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check_test_names)


class CheckTestNamesTest(unittest.TestCase):
    def test_names_are_held_against_themselves_as_ctest_reads_them(self):
        cases = [
            ("plain case", "ZipArchiveTest.RefusesTwoEndRecords", True),
            ("parameterised case named by its case", "Quiz/QuizQuestionParse.Paper/questions_empty", True),
            ("whole program run by a script", "CorvaneModelTests.SecretService", True),
            ("case printed with its value", "Quiz/QuizQuestionParse.Paper/questions_empty  # GetParam() = questions empty", False),
            ("brackets", "Suite.Test/a(b)", False),
            ("an unbalanced bracket", "Suite.Test/[x", False),
        ]
        for name, test, selects in cases:
            with self.subTest(name):
                self.assertEqual(check_test_names.unselectable([test]), [] if selects else [test])


if __name__ == "__main__":
    unittest.main(verbosity=2)
