#!/usr/bin/env python3
"""What the end-to-end tests lean on, without a window: waiting for a condition."""
import subprocess
import sys
import unittest

from e2e_support import wait_for


class WaitForTest(unittest.TestCase):
    def test_a_condition_that_raises_while_things_change_is_asked_again(self):
        for failure in [AssertionError("no channel tree in the picture"), ValueError("short"),
                        FileNotFoundError("port"), subprocess.CalledProcessError(1, "import")]:
            with self.subTest(failure=failure):
                answers = [failure, 0, "found"]

                def condition():
                    answer = answers.pop(0)
                    if isinstance(answer, Exception):
                        raise answer
                    return answer

                self.assertEqual(wait_for(condition, 10, "the answer"), "found")
                self.assertEqual(answers, [])

    def test_giving_up_names_what_and_the_last_failure(self):
        def condition():
            raise AssertionError("no channel tree in the picture")

        with self.assertRaises(AssertionError) as raised:
            wait_for(condition, 0.5, "the channel column")
        self.assertEqual(str(raised.exception), "gave up waiting for the channel column "
                         "(last: AssertionError: no channel tree in the picture)")

    def test_a_fault_of_the_test_itself_is_not_waited_out(self):
        with self.assertRaises(TypeError):
            wait_for(lambda: len(None), 10, "nothing")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
