#!/usr/bin/env python3
"""What the author's checker's loop verdict costs (processor seconds): the
nine-line loop that sweeps two variables, whose verdict spends the search's
step bound, and generated loops (tools/test_tools.py's generated_loops), each
checked as a game of its own and all of them as the files of one story that
calls each in turn.

  python3 bench/script_check_bench.py [--loops N] [--rounds R] [--tools DIR]

--tools DIR checks with the script_check.py of DIR, another tools/ folder
(`git archive COMMIT tools | tar -x -C /tmp/old` gives an older one), so two
versions are timed on the same loops. Each figure is the least of R rounds."""

import argparse
import os
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SWEEP = ('*c\n<label>\n<eval "[2001]+=1">\n<if "[2001]==0">\n<eval "[2002]+=1">\n<endif>\n'
         '<jump 00_init,*c,"[2003]==0">\n<text TEXT_1>\n<returnmenu>\n')


def write(folder, files):
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)


def timed(check, files, rounds):
    """(warnings of loops the engine ends, least processor seconds of a check)."""
    best, warned = None, 0
    with tempfile.TemporaryDirectory() as tmp:
        write(tmp, files)
        for _ in range(rounds):
            start = time.process_time()
            problems = check(tmp)
            spent = time.process_time() - start
            best = spent if best is None else min(best, spent)
        warned = sum("comes back here" in message for _, _, message in problems)
    return warned, best


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--loops", type=int, default=300, help="generated loops (default 300)")
    p.add_argument("--rounds", type=int, default=3, help="rounds; each figure is the least (default 3)")
    p.add_argument("--tools", default=os.path.join(ROOT, "tools"), help="the tools folder whose checker is timed")
    args = p.parse_args()
    sys.path.insert(0, os.path.join(ROOT, "tools"))
    import test_tools  # the generated loops
    loops = test_tools.generated_loops(seed=90, count=args.loops)
    tail = test_tools.LOOP_TAIL
    sys.path.insert(0, os.path.abspath(args.tools))
    for name in ("script_check", "script_data", "vndata", "loop_values"):
        sys.modules.pop(name, None)
    import script_check
    print("checker: %s" % os.path.relpath(script_check.__file__))

    warned, seconds = timed(script_check.check, {"00_init.txt": SWEEP}, args.rounds)
    print("the nine-line sweep: %s, %.2f s" % ("warned" if warned else "not warned", seconds))

    total, warned = 0.0, 0
    for text in loops:
        w, seconds = timed(script_check.check, {"00_init.txt": text + tail}, args.rounds)
        total, warned = total + seconds, warned + w
    print("%d generated loops, each a game: %.2f s (%.1f ms a loop), %d warned" % (
        len(loops), total, 1000 * total / len(loops), warned))

    story = {"00_init.txt": "".join("<call loop%04d>\n" % k for k in range(len(loops))) + "<returnmenu>\n"}
    story.update({"loop%04d.txt" % k: text.replace("00_init,", "loop%04d," % k) for k, text in enumerate(loops)})
    warned, seconds = timed(script_check.check, story, args.rounds)
    print("one story calling the %d loops in turn: %.2f s, %d warned" % (len(loops), seconds, warned))


if __name__ == "__main__":
    main()
