#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# Reads the accessibility tree a screen reader reads, over the AT-SPI bus of the session in
# DBUS_SESSION_BUS_ADDRESS, as JSON on standard output.
#
#   atspi_walk.py tree PID [SECONDS]
#       Waits (up to SECONDS, default 20) until the application of process PID shows a
#       window, then prints its whole tree as one JSON object: role, name, description,
#       states, relations (type -> names of the targets), children. Exit code 2 if it never
#       shows one.
#   atspi_walk.py listen PID EVENT...
#       Prints "ready" once listening, then one JSON line per event of process PID whose type
#       starts with one of the EVENTs (for instance object:property-change:accessible-name
#       or object:text-changed): type, detail1, detail2, any_data, and the source's role and
#       name. Runs until ended.
import json
import sys
import time

import pyatspi


def states_of(accessible):
    try:
        return sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates())
    except Exception:
        return []


def relations_of(accessible):
    relations = {}
    try:
        for relation in accessible.getRelationSet():
            targets = [relation.getTarget(i) for i in range(relation.getNTargets())]
            kind = pyatspi.relationToString(relation.getRelationType())
            relations[kind] = [t.name if t is not None else None for t in targets]
    except Exception:
        pass
    return relations


def node(accessible, depth=0):
    entry = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "description": accessible.description,
        "states": states_of(accessible),
        "relations": relations_of(accessible),
        "children": [],
    }
    if depth < 40:
        for i in range(accessible.childCount):
            child = accessible.getChildAtIndex(i)
            if child is not None:
                entry["children"].append(node(child, depth + 1))
    return entry


def application_of(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def tree(pid, seconds):
    deadline = time.monotonic() + seconds
    while True:
        app = application_of(pid)
        if app is not None and app.childCount > 0:
            print(json.dumps(node(app), ensure_ascii=False))
            return 0
        if time.monotonic() > deadline:
            return 2
        time.sleep(0.1)


def listen(pid, kinds):
    def report(event):
        try:
            if event.host_application.get_process_id() != pid:
                return
        except Exception:
            return
        source = event.source
        data = event.any_data
        if not isinstance(data, (str, int, float, bool)) and data is not None:
            data = getattr(data, "name", str(data))
        print(json.dumps({
            "type": event.type,
            "detail1": event.detail1,
            "detail2": event.detail2,
            "any_data": data,
            "role": source.getRoleName() if source is not None else None,
            "name": source.name if source is not None else None,
        }, ensure_ascii=False), flush=True)

    for kind in kinds:
        pyatspi.Registry.registerEventListener(report, kind)
    # The registry tells the application about the new listener before it answers; a call to
    # the application after that returns only once the application has taken the news, and
    # sends the events from then on.
    app = application_of(pid)
    if app is not None:
        try:
            app.get_attributes()
        except Exception:
            pass
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "tree":
        return tree(int(argv[2]), float(argv[3]) if len(argv) > 3 else 20.0)
    if len(argv) >= 4 and argv[1] == "listen":
        return listen(int(argv[2]), argv[3:])
    print(__doc__ if __doc__ else "usage: atspi_walk.py tree|listen PID ...", file=sys.stderr)
    return 64


if __name__ == "__main__":
    sys.exit(main(sys.argv))
