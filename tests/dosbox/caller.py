"""The caller: a TCP client on DOSBox's modem or nullmodem port, or the BBS's own port
that DOSBox's nullmodem dials.

The caller dials once: it connects as soon as the port takes connections, and a call
DOSBox hangs up before a single byte came is a failed call (dropped is then True)."""
import socket
import time


class Caller:
    def __init__(self, port, deadline):
        self.port = port
        self.deadline = deadline  # time.monotonic() value
        self.sock = None
        self.received = bytearray()
        self.closed = False
        self.first_byte_time = None
        self.last_byte_time = None

    def dial(self, every=0.2):
        """Connects, trying again every `every` seconds while the port refuses; False when
        the deadline passed."""
        while time.monotonic() < self.deadline:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=1)
                self.connected()
                return True
            except OSError:
                time.sleep(every)
        return False

    def connected(self):
        """What the caller's side does first on a new connection: nothing on a plain line."""

    @property
    def dropped(self):
        """The far end closed the call before a single byte came."""
        return self.closed and not self.received

    def _got(self, data):
        now = time.monotonic()
        if self.first_byte_time is None:
            self.first_byte_time = now
        self.last_byte_time = now
        self.received += data

    def pump(self, timeout=0.1):
        """Reads what arrived; False once the far end closed."""
        if self.closed:
            return False
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
            if data == b"":
                self.closed = True
                return False
            self._got(data)
        except socket.timeout:
            pass
        except OSError:
            self.closed = True
            return False
        return True

    def wait_for(self, marker, until, quiet=0.5, count=1):
        """Reads until marker is `count` times among the received bytes and then nothing
        more came for `quiet` seconds (the rest of a prompt); False at the deadline or
        close."""
        while self.received.count(marker) < count:
            if time.monotonic() > until or not self.pump():
                return self.received.count(marker) >= count
        last = len(self.received)
        calm = time.monotonic()
        while time.monotonic() - calm < quiet and time.monotonic() < until:
            if not self.pump(0.05):
                break
            if len(self.received) != last:
                last = len(self.received)
                calm = time.monotonic()
        return True

    def send(self, data):
        self.sock.sendall(data)

    def hang_up(self):
        if self.sock:
            self.sock.close()
        self.closed = True

    def read_to_end(self, until):
        while time.monotonic() < until and self.pump():
            pass


class Answering(Caller):
    """The BBS's side when DOSBox's nullmodem dials out: a port of its own that DOSBox
    connects to when it starts; the connection is the caller's line."""

    def __init__(self, deadline):
        super().__init__(0, deadline)
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]

    def dial(self, every=0.2):
        self.server.settimeout(max(0.1, self.deadline - time.monotonic()))
        try:
            self.sock, _ = self.server.accept()
        except OSError:
            return False
        finally:
            self.server.close()
        return True


class NullModemPeer(Caller):
    """A peer that speaks DOSBox's nullmodem protocol (no transparent:1): FFh is an escape,
    FFh FFh a data byte FFh, FFh and a byte of handshake bits (1 RTS, 2 DTR, 4 break) the
    far end's lines. It raises its DTR and RTS on connecting, which DOSBox shows the door as
    DSR and CTS, and hangs up by closing the connection (DOSBox then drops both)."""

    def __init__(self, port, deadline):
        super().__init__(port, deadline)
        self.escape = False

    def connected(self):
        self.sock.sendall(b"\xff\x03")

    def _got(self, data):
        out = bytearray()
        for b in data:
            if self.escape:
                self.escape = False
                if b == 0xFF:
                    out.append(b)
            elif b == 0xFF:
                self.escape = True
            else:
                out.append(b)
        if out:
            super()._got(bytes(out))

    def send(self, data):
        self.sock.sendall(data.replace(b"\xff", b"\xff\xff"))
