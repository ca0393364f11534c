"""Runs a program as the README's run.sh starts the backend: as an ordinary user, without
CAP_NET_ADMIN, on the socket limits of a stock Debian system (net.core.rmem_max and wmem_max
212,992 octets). This machine's limits are raised and a namespace cannot lower them, so the
program gets tests/e2e/tools/stock_limits.c preloaded: it refuses the FORCE options and caps
the plain ones, as the stock limits do.

    host.popen(ordinary_user.command([programs.program("api_host"), ...]))
"""

import atexit
import os
import shutil
import tempfile

from . import programs

UID = GID = 65534  # nobody, nogroup
_shim = None


def command(args, broadcasts_fail=False):
    """The command line that runs `args` so; with broadcasts_fail, every broadcast the program
    sends fails with ENOBUFS, as when the neighbour table overflows."""
    env = [f"LD_PRELOAD={shim()}"]
    if broadcasts_fail:
        env.append("ZOR17_BROADCASTS_FAIL=1")
    return ["env", *env, "setpriv", f"--reuid={UID}", f"--regid={GID}", "--clear-groups", "--", *args]


def give(path):
    """Hands a work folder (and everything in it) to that user, and lets the user through the
    folder above it."""
    parent = os.path.dirname(os.path.abspath(path))
    os.chmod(parent, os.stat(parent).st_mode | 0o111)
    os.chown(path, UID, GID)
    for root, folders, files in os.walk(path):
        for name in folders + files:
            os.chown(os.path.join(root, name), UID, GID)


def shim():
    """The preload, copied where that user may read it: the build folder can lie in a folder only
    root may enter (a clone made by mktemp -d), and the loader would then run the program
    without it, on this machine's limits."""
    global _shim
    if _shim is None:
        folder = tempfile.mkdtemp(prefix="zor17-shim-")
        os.chmod(folder, 0o755)
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        _shim = shutil.copy(programs.program("libstock_limits.so"), folder)
        os.chmod(_shim, 0o644)
    return _shim
