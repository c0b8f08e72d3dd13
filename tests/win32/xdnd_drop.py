"""Drops files onto an X window as a file manager does, over XDND with text/uri-list, and
asks a window to close as a window manager does (WM_DELETE_WINDOW). Needs python3-xlib.

Wine turns such a drop into WM_DROPFILES with the names intact, whatever their characters:
the one way to give a window under Wine a name that xdotool cannot type.
"""
import time
import urllib.parse

from Xlib import X, Xatom, display as xdisplay, error, protocol


def _client_message(d, target, kind, data):
    event = protocol.event.ClientMessage(window=target, client_type=d.intern_atom(kind),
                                         data=(32, data))
    target.send_event(event, event_mask=0)
    d.flush()


def _wait(d, until, timeout, serve):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        while d.pending_events():
            event = d.next_event()
            if event.type == X.SelectionRequest:
                serve(event)
                continue
            result = until(event)
            if result is not None:
                return result
        time.sleep(0.01)
    raise AssertionError("the drop target did not answer")


def drop_files(display_name, target_id, paths, timeout=10.0):
    d = xdisplay.Display(display_name)
    try:
        root = d.screen().root
        target = d.create_resource_object("window", target_id)
        source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        uri_list = d.intern_atom("text/uri-list")
        selection = d.intern_atom("XdndSelection")
        source.set_selection_owner(selection, X.CurrentTime)
        geometry = target.get_geometry()
        where = root.translate_coords(target, geometry.width // 2, geometry.height // 2)
        x, y = where.x, where.y
        body = "".join("file://" + urllib.parse.quote(path) + "\r\n" for path in paths).encode()

        # The target may ask for the data as soon as the drag enters, before it answers.
        def serve(event):
            event.requestor.change_property(event.property, uri_list, 8, body)
            notify = protocol.event.SelectionNotify(
                time=event.time, requestor=event.requestor, selection=event.selection,
                target=event.target, property=event.property)
            event.requestor.send_event(notify)
            d.flush()

        _client_message(d, target, "XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
        _client_message(d, target, "XdndPosition",
                        [source.id, 0, (x << 16) | y, X.CurrentTime,
                         d.intern_atom("XdndActionCopy")])

        def status(event):
            if event.type == X.ClientMessage and \
                    event.client_type == d.intern_atom("XdndStatus"):
                return bool(event.data[1][1] & 1)
            return None

        if not _wait(d, status, timeout, serve):
            raise AssertionError("the drop target refused the files")
        _client_message(d, target, "XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])

        def finished(event):
            if event.type == X.ClientMessage and \
                    event.client_type == d.intern_atom("XdndFinished"):
                return True
            return None

        _wait(d, finished, timeout, serve)
        source.destroy()
    finally:
        d.close()


def close_window(display_name, target_id):
    """Sends WM_DELETE_WINDOW, as a click on a close box does. False when the window is gone
    (Wine replaces a window's X window now and then)."""
    d = xdisplay.Display(display_name)
    try:
        target = d.create_resource_object("window", target_id)
        protocols = d.intern_atom("WM_PROTOCOLS")
        event = protocol.event.ClientMessage(
            window=target, client_type=protocols,
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        failed = error.CatchError(error.BadWindow)
        target.send_event(event, event_mask=0, onerror=failed)
        d.sync()
        return failed.get_error() is None
    finally:
        d.close()


__all__ = ["drop_files", "close_window", "Xatom"]
