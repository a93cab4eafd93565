// COM ports through CreateFileW("\\.\COMn"), SetCommState(), GetCommModemStatus() and
// EscapeCommFunction(). Reads return at once with what has come (COMMTIMEOUTS), so the
// port is read as a descriptor that does not block is. Bytes received with a parity or
// framing error come as they are: Windows marks no errored byte in the stream.
#include "platform/host/os/serial.h"

#include "platform/host/os/windows/win.h"

namespace os {

Handle OpenSerial(const std::string& device, std::string& error) {
    // COM10 and up are reached only through the device namespace; the short names too.
    std::string path = device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
    const std::wstring wide = Wide(path.c_str());
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = device + ": " + ErrorText(LastError());
        return kNoHandle;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        error = device + " is not a serial port: " + ErrorText(LastError());
        CloseHandle(h);
        return kNoHandle;
    }
    // No flow control of the port's own: the UART's program does its own, on the modem
    // lines it sees.
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE)
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;  // with the others 0: return at once
    timeouts.WriteTotalTimeoutConstant = 1000;
    SetCommTimeouts(h, &timeouts);
    Handle handle = FromWin(h);
    Record(handle, Kind::kSerial);
    return handle;
}

bool SetSerialFormat(Handle device, const SerialFormat& format, bool& parity_checked) {
    HANDLE h = Win(device);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) return false;
    if (format.bits_per_second) dcb.BaudRate = format.bits_per_second;
    dcb.ByteSize = format.data_bits;
    switch (format.parity) {
        case 'O':
            dcb.Parity = ODDPARITY;
            break;
        case 'E':
            dcb.Parity = EVENPARITY;
            break;
        case 'M':
            dcb.Parity = MARKPARITY;
            break;
        case 'S':
            dcb.Parity = SPACEPARITY;
            break;
        default:
            dcb.Parity = NOPARITY;
            break;
    }
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = format.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    SetCommState(h, &dcb);
    parity_checked = false;
    return true;
}

bool GetModemLines(Handle device, ModemLines& lines) {
    DWORD status = 0;
    if (!GetCommModemStatus(Win(device), &status)) return false;
    lines = 0;
    if ((status & MS_RLSD_ON) && !Interrupted()) lines |= kCarrier;
    if (status & MS_CTS_ON) lines |= kCts;
    if (status & MS_DSR_ON) lines |= kDsr;
    if (status & MS_RING_ON) lines |= kRing;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(Win(device), &dcb)) {
        if (dcb.fDtrControl == DTR_CONTROL_ENABLE) lines |= kDtr;
        if (dcb.fRtsControl == RTS_CONTROL_ENABLE) lines |= kRts;
    }
    return true;
}

bool SetModemLines(Handle device, ModemLines lines, bool on) {
    bool ok = true;
    if (lines & kDtr) ok = EscapeCommFunction(Win(device), on ? SETDTR : CLRDTR) && ok;
    if (lines & kRts) ok = EscapeCommFunction(Win(device), on ? SETRTS : CLRRTS) && ok;
    return ok;
}

bool SetBreak(Handle device, bool on) {
    return EscapeCommFunction(Win(device), on ? SETBREAK : CLRBREAK) != 0;
}

}  // namespace os
