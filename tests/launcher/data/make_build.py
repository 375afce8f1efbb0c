# A stand-in for the build pipeline: prints the launcher's line protocol. The scenario is the
# value after --game-dir. launcher_test_child plays the same part where there is no Python.
import os
import subprocess
import sys
import time


def say(text, stream=sys.stdout):
    stream.write(text)
    stream.flush()


args = sys.argv[1:]
scenario = args[args.index("--game-dir") + 1] if "--game-dir" in args else ""
if os.path.basename(scenario.rstrip("/\\")) == "Game Files":
    # A check under way, for the window's pictures; then it waits to be cancelled.
    pt = "--lang" in args and args[args.index("--lang") + 1:][:1] == ["pt"]
    for step in (("files", "Conferir a cópia do jogo", "Check the game copy"),
                 ("keys", "Ler as chaves de produção", "Read the production keys"),
                 ("shaders", "Traduzir os sombreadores", "Translate the shaders"),
                 ("assets", "Extrair os recursos", "Extract the assets"),
                 ("package", "Montar o pacote do Windows", "Put the Windows package together")):
        say("@@PLAN %s %s\n" % (step[0], step[1] if pt else step[2]))
    say("@@STEP files run\n0100F4E70C2B6000.nsp: 6.2 GB\n0100F4E70C2B6800.nsp: 1.1 GB\n@@STEP files ok\n")
    say("@@STEP keys run\nprod.keys: 94 keys\n@@STEP keys ok\n@@STEP shaders run\n")
    say(("2114 sombreadores a traduzir" if pt else "2114 shaders to translate") + "\n1/2114 vs_0001a3f0\n")
    time.sleep(30)
    sys.exit(0)
if os.path.basename(scenario.rstrip("/\\")) in ("log then fail", "log then wait"):
    # A log longer than its view, one line wider than it, then a failure or a wait for Cancel.
    say("@@PLAN work Translate the shaders\n@@STEP work run\n")
    for i in range(1, 81):
        say("line %d%s\n" % (i, " and more" * 40 if i == 79 else ""))
    if scenario.endswith("fail"):
        say("@@NEED wsl\n@@STEP work fail shader vs_0001a3f0 uses an instruction the translator does not know"
            " yet (see build/logs/forge.log)\nerror: the translation stopped\n")
        sys.exit(3)
    time.sleep(30)
    sys.exit(0)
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
