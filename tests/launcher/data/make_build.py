# A stand-in for the build pipeline: prints the launcher's line protocol. The scenario is the
# value after --game-dir. launcher_test_child plays the same part where there is no Python.
import subprocess
import sys
import time


def say(text, stream=sys.stdout):
    stream.write(text)
    stream.flush()


args = sys.argv[1:]
scenario = args[args.index("--game-dir") + 1] if "--game-dir" in args else ""
say("script " + sys.argv[0].encode("utf-8", "surrogateescape").hex() + "\n")
# The launcher asks for unbuffered output, so each line arrives as it is printed.
say("unbuffered %d\n" % (1 if "-u" in sys.orig_argv else 0))
say("args " + " ".join(a.encode("utf-8", "surrogateescape").hex() for a in args) + "\n")
if scenario == "tree":
    say("@@PLAN work Work\n@@STEP work run\n")
    child = subprocess.Popen([sys.executable, "-c", "import time; time.sleep(30)"])
    say("pid %d\npid %d\nready\n" % (child.pid, __import__("os").getpid()))
    time.sleep(30)
elif scenario == "nodone":
    say("@@PLAN work Work\n@@STEP work run\nfailing\n")
    sys.exit(3)
else:
    say("@@PLAN fetch Fetch the tools\n@@PLAN shaders Translate shaders\n@@STEP fetch run\n")
    say("downloading\r\n")
    time.sleep(0.2)
    say("@@STEP fetch ok\n@@STEP shaders run\n")
    say("a warning\n", sys.stderr)
    say("@@NEED wsl\n@@STEP shaders skip\n@@DONE ok\n")
