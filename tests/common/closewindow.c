/* SPDX-License-Identifier: MIT */
/* Asks an X window to close as a window manager's close button does: a WM_DELETE_WINDOW
 * message of the WM_PROTOCOLS kind. Usage: closewindow WINDOW-ID (on $DISPLAY). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xcb/xcb.h>

static xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, (uint16_t)strlen(name), name), NULL);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    xcb_connection_t *connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection))
        return 1;
    xcb_client_message_event_t message;
    memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, (const char *)&message);
    const int failed = xcb_flush(connection) <= 0;
    xcb_disconnect(connection);
    return failed;
}
