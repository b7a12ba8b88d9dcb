#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Runs the real Orca screen reader for a test, as /usr/bin/orca would, with two differences: it
# neither looks for nor ends other Orcas of the same user (tests running at the same time each
# have their own, on their own buses), and its debug log is written line by line, so that what
# it spoke can be read while it runs. Every phrase spoken is a line "SPEECH OUTPUT: '...'".
#
#     orca_run.py DEBUG_FILE
#
# The caller gives it the test's session bus, display, HOME and XDG_CONFIG_HOME (where a
# speech-dispatcher configuration with the dummy output lies) and XDG_RUNTIME_DIR.
import sys

sys.path.insert(1, "/usr/lib/python3/dist-packages")

from orca import debug  # noqa: E402

debug.debugLevel = debug.LEVEL_ALL
debug.eventDebugLevel = debug.LEVEL_OFF
debug.debugFile = open(sys.argv[1], "w", buffering=1)

from orca import orca  # noqa: E402

manager = orca.getSettingsManager()
# No braille display here: without one, trying to reach it stalls the start.
manager.activate(None, {"enableBraille": False, "enableBrailleMonitor": False})
sys.path.insert(0, manager.getPrefsDir())
sys.exit(orca.main())
