"""The caller: a TCP client on DOSBox's modem port.

DOSBox's modem drops an incoming connection while DTR is down, so the caller dials
again until the connection stays up (the BBS side raised DTR and answered)."""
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

    def dial(self):
        """Connects until the modem keeps the line; False when the deadline passed."""
        while time.monotonic() < self.deadline:
            try:
                s = socket.create_connection(("127.0.0.1", self.port), timeout=1)
            except OSError:
                time.sleep(0.2)
                continue
            s.settimeout(0.5)
            try:
                data = s.recv(4096)
                if data == b"":
                    s.close()
                    time.sleep(0.2)
                    continue
                self._got(data)
            except socket.timeout:
                pass
            except OSError:
                s.close()
                time.sleep(0.2)
                continue
            self.sock = s
            return True
        return False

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

    def redial(self):
        """Forgets a call the modem dropped, so dial() can call again."""
        if self.sock:
            self.sock.close()
        self.sock = None
        self.closed = False

    def read_to_end(self, until):
        while time.monotonic() < until and self.pump():
            pass
