#!/usr/bin/python3
# SPDX-License-Identifier: MIT
# The desktop's notification server, and with --file-manager its file manager, on the session
# bus the test gives: each call is printed as one JSON line on standard output. A line
# "invoke ID ACTION" on standard input makes the server report that the user chose ACTION
# on notification ID, as a real one does when its button is clicked.
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NOTIFICATIONS = "org.freedesktop.Notifications"
FILE_MANAGER = "org.freedesktop.FileManager1"


def say(record):
    print(json.dumps(record), flush=True)


def plain(value):
    if isinstance(value, dbus.Struct) and len(value) == 7:
        # image-data: (iiibiiay); the pixels are given by their count.
        width, height, stride, alpha, bits, channels, data = value
        return {"width": int(width), "height": int(height), "rowstride": int(stride),
                "has_alpha": bool(alpha), "bits_per_sample": int(bits),
                "channels": int(channels), "bytes": len(data)}
    if isinstance(value, (dbus.String, str)):
        return str(value)
    if isinstance(value, (dbus.Boolean, bool)):
        return bool(value)
    if isinstance(value, (int, dbus.Int32, dbus.UInt32, dbus.Byte)):
        return int(value)
    return repr(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last_id = 0

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body", "body-markup"]

    @dbus.service.method(NOTIFICATIONS, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        # Calls are taken in the order sent: what a client sent before this is printed already.
        say({"sync": True})
        return ["test notifications", "lumidex tests", "1.0", "1.2"]

    @dbus.service.method(NOTIFICATIONS, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout):
        if replaces_id and replaces_id <= self.last_id:
            shown = int(replaces_id)
        else:
            self.last_id += 1
            shown = self.last_id
        say({"call": "Notify", "id": shown, "app_name": str(app_name), "replaces_id": int(replaces_id),
             "app_icon": str(app_icon), "summary": str(summary), "body": str(body),
             "actions": [str(a) for a in actions],
             "hints": {str(k): plain(v) for k, v in hints.items()},
             "expire_timeout": int(expire_timeout)})
        return dbus.UInt32(shown)

    @dbus.service.method(NOTIFICATIONS, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        say({"call": "CloseNotification", "id": int(notification_id)})
        self.NotificationClosed(notification_id, 3)

    @dbus.service.signal(NOTIFICATIONS, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NOTIFICATIONS, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


class FileManager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/FileManager1")

    @dbus.service.method(FILE_MANAGER, in_signature="ass", out_signature="")
    def ShowItems(self, uris, startup_id):
        say({"call": "ShowItems", "uris": [str(u) for u in uris], "startup_id": str(startup_id)})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    names = []
    notifications = None
    if "--no-notifications" not in sys.argv:
        names.append(dbus.service.BusName(NOTIFICATIONS, bus))
        notifications = Notifications(bus)
    if "--file-manager" in sys.argv:
        names.append(dbus.service.BusName(FILE_MANAGER, bus))
        file_manager = FileManager(bus)  # noqa: F841 (kept alive by the bus)
    loop = GLib.MainLoop()

    def command(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) == 3 and words[0] == "invoke" and notifications:
            notifications.ActionInvoked(dbus.UInt32(int(words[1])), words[2])
            say({"invoked": int(words[1]), "action": words[2]})
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, command)
    say({"ready": True})
    loop.run()


if __name__ == "__main__":
    main()
